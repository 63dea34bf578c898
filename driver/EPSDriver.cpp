// The driver object: what the host sees of one EPS driver.
//
// In: the host's calls through the HT_Driver slots (settings blocks, paper
// requests, page parameters, attach and detach) and, at creation, the
// driver's section of "eps.ini". Out: the settings record the PostScript
// writers read, the 52-slot callback table lent to the host between attach
// and detach, and paper requests passed on to the host library unchanged.
//
// Every slot runs inside Guarded: no exception reaches the host, and a
// failure becomes the slot's failure result. Host input (settings blocks,
// paper lists) is checked for size before it is read.
#include "driver/EPSDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "dialogs/DlgEpsCustom.h"
#include "dialogs/ParentWindow.h"
#include "driver/Boundary.h"
#include "driver/Messages.h"
#include "driver/SettingsFile.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/Module.h"
#include "platform/win/WideText.h"
#include "postscript/Callbacks.h"
#include "postscript/Framing.h"

namespace {

// A length from the host, cut toward zero; values that no 32-bit length can
// hold saturate and NaN counts as 0, where a plain conversion would be undefined.
int32_t TruncateLength(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

template <typename Fn>
DeviceCallback AsCallback(Fn fn) {
  return reinterpret_cast<DeviceCallback>(fn);
}

// The settings block of the host, locked for the guard's lifetime.
class LockedBlock {
 public:
  explicit LockedBlock(HGLOBAL block) : m_block(block), m_bytes(GlobalLock(block)) {}
  ~LockedBlock() {
    if (m_bytes != nullptr) GlobalUnlock(m_block);
  }
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;

  // The block's bytes when it can hold a whole settings record whose private
  // area has the driver's size; null otherwise.
  uint8_t* Record() const {
    if (m_bytes == nullptr || GlobalSize(m_block) < kSettingsSize) return nullptr;
    uint16_t driverExtra = 0;
    std::memcpy(&driverExtra, static_cast<const uint8_t*>(m_bytes) + offsetof(DEVMODEW, dmDriverExtra),
                sizeof driverExtra);
    if (driverExtra != kDriverExtra) return nullptr;
    return static_cast<uint8_t*>(m_bytes);
  }

 private:
  HGLOBAL m_block;
  void* m_bytes;
};

}  // namespace

CEPSDriver::CEPSDriver(const std::u16string& settingsFile, const std::u16string& section)
    : m_name(ReadProfileString(section, u"Name", std::u16string(kDefaultDriverName), settingsFile)),
      m_paperFile(PaperFilePath(win::WideView(KorvGetAppDataPath()), settingsFile, section)),
      m_saveNotHint(ProfileNumber(ReadProfileString(section, u"EPSSaveNotHint", u"", settingsFile))),
      m_epsVersion(ProfileNumber(ReadProfileString(section, u"EPSVER", u"", settingsFile))) {
  InitDefaults(&m_devMode);
}

CEPSDriver::~CEPSDriver() {
  // The host detaches its device before it releases the driver; the output
  // context is not this destructor's to free.
  if (m_defaultDevMode != nullptr) GlobalFree(m_defaultDevMode);
}

int32_t CEPSDriver::QueryInterface(const GUID* iid, void** out) {
  return Guarded<int32_t>(0, [&] {
    if (iid == nullptr || !(*iid == IID_HT_Driver)) return 0;
    if (out != nullptr) *out = static_cast<HT_Driver*>(this);
    return 1;
  });
}

const char16_t* CEPSDriver::GetName() {
  return Guarded<const char16_t*>(u"", [&] { return m_name.c_str(); });
}

// The properties dialog, modal; its outcome never changes the answer.
int32_t CEPSDriver::ShowProperties(HWND parent) {
  return Guarded<int32_t>(1, [&] {
    // The dialog's templates and messages are this module's, whoever runs it.
    win::ResourceScope resources(ModuleResourceHandle());
    // The host's window stands in as the parent for the dialog's time only.
    dialogs::ParentWindow owner(parent);
    CDlgEpsCustom dialog(owner.Get());
    dialog.m_driver = this;
    dialog.m_settings = &m_devMode;
    dialog.DoModal();
    return 1;
  });
}

// Slots 3, 6 and 7 have no work here; the host only relies on their 1.
int32_t CEPSDriver::Reserved3(int32_t) {
  return Guarded<int32_t>(1, [] { return 1; });
}
int32_t CEPSDriver::Reserved6(int32_t) {
  return Guarded<int32_t>(1, [] { return 1; });
}
int32_t CEPSDriver::Reserved7(int32_t) {
  return Guarded<int32_t>(1, [] { return 1; });
}

int32_t CEPSDriver::SetDevMode(HGLOBAL block) {
  return Guarded<int32_t>(0, [&] {
    LockedBlock locked(block);
    const uint8_t* record = locked.Record();
    if (record == nullptr) return 0;
    std::memcpy(&m_devMode, record, kSettingsSize);
    return 1;
  });
}

int32_t CEPSDriver::GetDevMode(HGLOBAL block) {
  return Guarded<int32_t>(0, [&] {
    if (block == nullptr) return 1;
    LockedBlock locked(block);
    uint8_t* record = locked.Record();
    if (record == nullptr) return 0;
    std::memcpy(record, &m_devMode, kSettingsSize);
    return 1;
  });
}

int32_t CEPSDriver::AttachDevice(HostDevice* device) {
  return Guarded<int32_t>(0, [&] {
    if (device == nullptr) return 0;
    m_device = device;
    device->callbacks = m_callbacks;
    using namespace callback;
    m_callbacks[kCreateContext] = AsCallback(&EpsCreateContext);
    m_callbacks[kDestroyContext] = AsCallback(&EpsDestroyContext);
    m_callbacks[kNothing] = AsCallback(&EpsNothing);
    m_callbacks[kStartPage] = AsCallback(&EpsStartPage);
    m_callbacks[kEndPage] = AsCallback(&EpsEndPage);
    m_callbacks[kOpenStream] = AsCallback(&EpsOpenStream);
    m_callbacks[kDeviceCaps] = AsCallback(&EpsDeviceCaps);
    m_callbacks[kStartOutput] = AsCallback(&EpsStartOutput);
    m_callbacks[kEndOutput] = AsCallback(&EpsEndOutput);
    m_callbacks[kReturnOne21] = AsCallback(&EpsReturnOne);
    m_callbacks[kReturnOne22] = AsCallback(&EpsReturnOne);
    m_callbacks[kPolyline] = AsCallback(&EpsPolyline);
    m_callbacks[kPolygon] = AsCallback(&EpsPolygon);
    m_callbacks[kBezier] = AsCallback(&EpsBezier);
    m_callbacks[kBeginPath] = AsCallback(&EpsBeginPath);
    m_callbacks[kEndPath] = AsCallback(&EpsEndPath);
    m_callbacks[kFillPath] = AsCallback(&EpsFillPath);
    m_callbacks[kFillPath30] = AsCallback(&EpsFillPath);
    m_callbacks[kSetFillMode] = AsCallback(&EpsSetFillMode);
    m_callbacks[kSelectPen] = AsCallback(&EpsSelectPen);
    m_callbacks[kSelectBrush] = AsCallback(&EpsSelectBrush);
    m_callbacks[kSetClip] = AsCallback(&EpsSetClip);
    m_callbacks[kPlayMetafile] = AsCallback(&EpsPlayMetafile);
    m_callbacks[kStretchDIBits] = AsCallback(&EpsStretchDIBits);
    m_callbacks[kStretchDIBits46] = AsCallback(&EpsStretchDIBits);
    m_callbacks[kSetOwnerWindow] = AsCallback(&EpsSetOwnerWindow);
    m_callbacks[kRasterImage] = AsCallback(&EpsRasterImage);
    // The context is created directly, not through the table the host holds.
    EpsCreateContext(device);
    return 1;
  });
}

int32_t CEPSDriver::DetachDevice(HostDevice* device) {
  return Guarded<int32_t>(0, [&] {
    EpsDestroyContext(device);
    for (DeviceCallback& slot : m_callbacks) slot = nullptr;
    return 1;
  });
}

HGLOBAL CEPSDriver::GetDefaultDevMode() {
  return Guarded<HGLOBAL>(nullptr, [&]() -> HGLOBAL {
    if (m_defaultDevMode != nullptr) return m_defaultDevMode;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kSettingsSize);
    if (block == nullptr) return nullptr;
    auto* record = static_cast<DriverSettings*>(GlobalLock(block));
    if (record == nullptr) {
      GlobalFree(block);
      return nullptr;
    }
    InitDefaults(record);
    GlobalUnlock(block);
    m_defaultDevMode = block;
    return block;
  });
}

int32_t CEPSDriver::DeviceCapabilities(uint16_t query, void* output, DEVMODEW* devMode) {
  return Guarded<int32_t>(0, [&] {
    return HT_DefaultDeviceCapabilities(query, output, devMode, m_paperFile.c_str());
  });
}

int32_t CEPSDriver::CreatePaper(const PaperSize* paper, int32_t* hostResult, DEVMODEW* devMode) {
  return Guarded<int32_t>(0, [&] {
    int32_t result = HT_DefaultCreatePaper(devMode, paper, m_paperFile.c_str());
    if (hostResult != nullptr) *hostResult = result;
    return 1;
  });
}

int32_t CEPSDriver::SetPageParameters(const char16_t*, double width, double height, double bottom,
                                      double top, double left, double right, int32_t) {
  return Guarded<int32_t>(0, [&] {
    m_pageParams[0] = TruncateLength(width);
    m_pageParams[1] = TruncateLength(height);
    m_pageParams[2] = TruncateLength(left);
    m_pageParams[3] = TruncateLength(top);
    m_pageParams[4] = TruncateLength(right);
    m_pageParams[5] = TruncateLength(bottom);
    return 1;
  });
}

int32_t CEPSDriver::ModifyPaper(const PaperSize* paper, int32_t* hostResult, DEVMODEW* devMode) {
  return Guarded<int32_t>(0, [&] {
    int32_t result = HT_DefaultModifyPaper(devMode, paper, m_paperFile.c_str());
    if (hostResult != nullptr) *hostResult = result;
    return 1;
  });
}

int32_t CEPSDriver::DeletePaper(int32_t paperNumber) {
  return Guarded<int32_t>(0, [&] {
    int32_t number = paperNumber;
    return HT_DefaultDeletePaper(nullptr, &number, m_paperFile.c_str());
  });
}

int32_t CEPSDriver::WriteProlog() { return ps::WriteProlog(m_device != nullptr ? m_device->context : nullptr, m_devMode); }

int32_t CEPSDriver::WriteTrailer() { return ps::WriteTrailer(m_device != nullptr ? m_device->context : nullptr); }

void CEPSDriver::ApplyPaper(DriverSettings* settings) {
  GuardedVoid([&] {
    if (settings == nullptr) return;
    // Already in line with its paper: the public part is what was last applied.
    if (std::memcmp(&settings->devMode, settings->appliedDevMode, sizeof(DEVMODEW)) == 0) return;

    if (settings->devMode.dmPaperSize == 0) {
      // The host's page stands in for a paper; nothing is marked applied, so
      // the copy follows the page parameters at every call.
      settings->paperWidth = m_pageParams[0];
      settings->paperHeight = m_pageParams[1];
      settings->marginLeft = m_pageParams[2];
      settings->marginTop = m_pageParams[3];
      settings->marginRight = m_pageParams[4];
      settings->marginBottom = m_pageParams[5];
      return;
    }

    int32_t count = HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, nullptr, nullptr, m_paperFile.c_str());
    if (count <= 0) return;
    // Zero-filled, so records the host does not fill carry number 0, which no
    // chosen paper (dmPaperSize is not 0 here) can match.
    std::vector<PaperSize> papers;
    try {
      papers.resize(static_cast<size_t>(count));
    } catch (const std::exception&) {
      return;  // no memory for the list: the record keeps its page
    }
    HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, papers.data(), nullptr, m_paperFile.c_str());

    const int32_t wanted = settings->devMode.dmPaperSize;
    for (const PaperSize& paper : papers) {
      if (paper.number != wanted) continue;
      if (settings->devMode.dmOrientation == DMORIENT_LANDSCAPE) {
        // The sheet turned by a quarter, its right edge on top.
        settings->paperWidth = paper.height;
        settings->paperHeight = paper.width;
        settings->marginLeft = paper.top;
        settings->marginTop = paper.right;
        settings->marginRight = paper.bottom;
        settings->marginBottom = paper.left;
      } else {
        settings->paperWidth = paper.width;
        settings->paperHeight = paper.height;
        settings->marginLeft = paper.left;
        settings->marginTop = paper.top;
        settings->marginRight = paper.right;
        settings->marginBottom = paper.bottom;
      }
      settings->paperNumber = paper.number;
      std::memcpy(settings->appliedDevMode, &settings->devMode, sizeof(DEVMODEW));
      return;
    }
  });
}
