// The driver object through its HT_Driver slots: creation from a real
// settings file, the interface query, the settings exchange in global memory
// blocks, the default record, page parameters, attach and detach.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "driver/EPSDriver.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/WideText.h"
#include "postscript/Callbacks.h"
#include "postscript/OutputContext.h"
#include "tests/fixtures/TempDir.h"

namespace {

using fixtures::ScopedEnv;
using fixtures::TempDir;
using win::Utf8ToUtf16;

// A settings file and the data folder in one temporary folder.
class DriverTest : public ::testing::Test {
 protected:
  DriverTest()
      : m_app("VEXPLOT_APP_DIR", m_dir.Path().string()), m_data("VEXPLOT_DATA_DIR", m_dir.Path().string()) {}

  std::unique_ptr<CEPSDriver> Make(const std::string& ini, const std::string& section = "EPS") {
    m_dir.Write("eps.ini", ini);
    return std::make_unique<CEPSDriver>(m_dir.Wide("eps.ini"), Utf8ToUtf16(section));
  }
  std::u16string DataFile(const std::string& name) const {
    return Utf8ToUtf16(m_dir.Path().string()) + u"\\" + Utf8ToUtf16(name);
  }

  TempDir m_dir;
  ScopedEnv m_app;
  ScopedEnv m_data;
};

struct SectionCase {
  const char* what;
  std::string ini;
  std::u16string name;
  std::string paperFile;  // inside the data folder
  int32_t saveNotHint;
  int32_t epsVersion;
};

TEST_F(DriverTest, ReadsItsSectionOfTheSettingsFile) {
  const std::string longName(300, 'n');
  const SectionCase cases[] = {
      {"all keys", "[EPS]\nName=Office EPS\nPaperFile=mine.ini\nEPSSaveNotHint=1\nEPSVER=1\n", u"Office EPS",
       "mine.ini", 1, 1},
      {"no keys", "[EPS]\n", u"KORV EPS 1.0", "papers.txt", 0, 0},
      {"no section", "[Other]\nName=Not mine\nEPSVER=1\n", u"KORV EPS 1.0", "papers.txt", 0, 0},
      {"empty paper file", "[EPS]\nPaperFile=\n", u"KORV EPS 1.0", "papers.txt", 0, 0},
      {"numbers with text", "[EPS]\nEPSSaveNotHint=  -3x\nEPSVER=two\n", u"KORV EPS 1.0", "papers.txt", -3, 0},
      {"version 2", "[EPS]\nEPSVER=2\n", u"KORV EPS 1.0", "papers.txt", 0, 2},
      {"name cut to 255", "[EPS]\nName=" + longName + "\n", std::u16string(255, u'n'), "papers.txt", 0, 0},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto driver = Make(c.ini);
    EXPECT_EQ(std::u16string(driver->GetName()), c.name);
    EXPECT_EQ(driver->GetPaperFile(), DataFile(c.paperFile));
    EXPECT_EQ(driver->m_saveNotHint, c.saveNotHint);
    EXPECT_EQ(driver->m_epsVersion, c.epsVersion);
  }
}

TEST_F(DriverTest, MissingSettingsFileGivesTheDefaults) {
  CEPSDriver driver(m_dir.Wide("absent.ini"), u"EPS");
  EXPECT_EQ(std::u16string(driver.GetName()), u"KORV EPS 1.0");
  EXPECT_EQ(driver.m_saveNotHint, 0);
  EXPECT_EQ(driver.m_epsVersion, 0);
  DriverSettings defaults;
  InitDefaults(&defaults);
  EXPECT_EQ(std::memcmp(&driver.m_devMode, &defaults, sizeof defaults), 0);
}

TEST_F(DriverTest, TwoDriversFromOneSettingsFileAreIndependent) {
  m_dir.Write("eps.ini",
              "[EPSBase]\nEPSSaveNotHint=1\n[A]\nName=First\nEPSVER=1\n"
              "[B]\nName=Second\nPaperFile=b.ini\nEPSSaveNotHint=1\n");
  CEPSDriver a(m_dir.Wide("eps.ini"), u"A");
  CEPSDriver b(m_dir.Wide("eps.ini"), u"B");
  EXPECT_EQ(std::u16string(a.GetName()), u"First");
  EXPECT_EQ(std::u16string(b.GetName()), u"Second");
  EXPECT_EQ(a.m_epsVersion, 1);
  EXPECT_EQ(b.m_epsVersion, 0);
  EXPECT_EQ(a.m_saveNotHint, 0);  // the base section's choice is not A's
  EXPECT_EQ(b.m_saveNotHint, 1);
  EXPECT_EQ(b.GetPaperFile(), DataFile("b.ini"));
  a.m_devMode.devMode.dmPrintQuality = 600;
  EXPECT_EQ(b.m_devMode.devMode.dmPrintQuality, 300);
  EXPECT_NE(a.GetName(), b.GetName());
}

TEST_F(DriverTest, QueryInterfaceKnowsOnlyItsOwnIdentifier) {
  auto driver = Make("[EPS]\n");
  void* out = nullptr;
  EXPECT_EQ(driver->QueryInterface(&IID_HT_Driver, &out), 1);
  EXPECT_EQ(out, static_cast<HT_Driver*>(driver.get()));
  EXPECT_EQ(driver->QueryInterface(&IID_HT_Driver, nullptr), 1);

  for (size_t byte = 0; byte < sizeof(GUID); ++byte) {
    GUID other = IID_HT_Driver;
    reinterpret_cast<uint8_t*>(&other)[byte] ^= 0x01;
    void* untouched = &other;
    EXPECT_EQ(driver->QueryInterface(&other, &untouched), 0) << "byte " << byte;
    EXPECT_EQ(untouched, &other);
  }
  void* untouched = &out;
  EXPECT_EQ(driver->QueryInterface(nullptr, &untouched), 0);
  EXPECT_EQ(untouched, &out);
}

// A global block filled with a pattern, of a given size.
struct Block {
  explicit Block(size_t bytes, uint8_t fill = 0x5A) : handle(GlobalAlloc(GMEM_MOVEABLE, bytes)), size(bytes) {
    auto* p = static_cast<uint8_t*>(GlobalLock(handle));
    std::memset(p, fill, bytes);
    GlobalUnlock(handle);
  }
  ~Block() {
    if (handle != nullptr) GlobalFree(handle);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  void SetDriverExtra(uint16_t value) {
    auto* p = static_cast<uint8_t*>(GlobalLock(handle));
    std::memcpy(p + 70, &value, 2);
    GlobalUnlock(handle);
  }
  std::vector<uint8_t> Bytes() const {
    auto* p = static_cast<const uint8_t*>(GlobalLock(handle));
    std::vector<uint8_t> bytes(p, p + size);
    GlobalUnlock(handle);
    return bytes;
  }
  HGLOBAL handle;
  size_t size;
};

std::vector<uint8_t> RecordBytes(const DriverSettings& record) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  return {p, p + sizeof record};
}

struct ExchangeCase {
  const char* what;
  size_t blockSize;
  uint16_t driverExtra;
  int32_t expected;
};

// Blocks smaller than the record are refused: reading or writing 1244 bytes
// would run past their end.
constexpr ExchangeCase kExchangeCases[] = {
    {"exact record", 1244, 1024, 1},
    {"larger block", 2000, 1024, 1},
    {"private area 0", 1244, 0, 0},
    {"private area 1023", 1244, 1023, 0},
    {"one byte short", 1243, 1024, 0},
    {"public part only", 220, 1024, 0},
};

TEST_F(DriverTest, SetDevModeTakesOnlyAWholeRecordOfItsOwnKind) {
  for (const ExchangeCase& c : kExchangeCases) {
    SCOPED_TRACE(c.what);
    auto driver = Make("[EPS]\n");
    const auto before = RecordBytes(driver->m_devMode);
    Block block(c.blockSize);
    block.SetDriverExtra(c.driverExtra);
    const auto blockBefore = block.Bytes();
    EXPECT_EQ(driver->SetDevMode(block.handle), c.expected);
    EXPECT_EQ(block.Bytes(), blockBefore);
    if (c.expected == 1) {
      // Everything comes over, dmSize, names and the applied copy included.
      EXPECT_EQ(RecordBytes(driver->m_devMode), std::vector<uint8_t>(blockBefore.begin(), blockBefore.begin() + 1244));
    } else {
      EXPECT_EQ(RecordBytes(driver->m_devMode), before);
    }
  }
}

TEST_F(DriverTest, GetDevModeFillsOnlyAWholeRecordOfItsOwnKind) {
  for (const ExchangeCase& c : kExchangeCases) {
    SCOPED_TRACE(c.what);
    auto driver = Make("[EPS]\n");
    driver->m_devMode.marginLeft = 123;
    Block block(c.blockSize);
    block.SetDriverExtra(c.driverExtra);
    const auto blockBefore = block.Bytes();
    EXPECT_EQ(driver->GetDevMode(block.handle), c.expected);
    auto expected = blockBefore;
    if (c.expected == 1) {
      const auto record = RecordBytes(driver->m_devMode);
      std::copy(record.begin(), record.end(), expected.begin());
    }
    EXPECT_EQ(block.Bytes(), expected);
  }
}

TEST_F(DriverTest, SettingsExchangeWithoutAUsableHandle) {
  auto driver = Make("[EPS]\n");
  const auto before = RecordBytes(driver->m_devMode);
  EXPECT_EQ(driver->GetDevMode(nullptr), 1);
  EXPECT_EQ(driver->SetDevMode(nullptr), 0);
  HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 1244);
  GlobalFree(freed);
  EXPECT_EQ(driver->SetDevMode(freed), 0);
  EXPECT_EQ(driver->GetDevMode(freed), 0);
  EXPECT_EQ(RecordBytes(driver->m_devMode), before);
}

TEST_F(DriverTest, SettingsRoundTripThroughTheHost) {
  auto a = Make("[EPS]\n");
  auto b = Make("[EPS]\n");
  a->m_devMode.devMode.dmOrientation = DMORIENT_LANDSCAPE;
  a->m_devMode.backgroundColor = 0xFFFFFFFF;
  a->m_devMode.private564[100] = 7;  // bytes the driver does not interpret travel too
  Block block(1244);
  block.SetDriverExtra(1024);
  ASSERT_EQ(a->GetDevMode(block.handle), 1);
  ASSERT_EQ(b->SetDevMode(block.handle), 1);
  EXPECT_EQ(RecordBytes(b->m_devMode), RecordBytes(a->m_devMode));
}

TEST_F(DriverTest, DefaultDevModeIsOneBlockOwnedByTheDriver) {
  HGLOBAL handle = nullptr;
  {
    auto driver = Make("[EPS]\n");
    handle = driver->GetDefaultDevMode();
    ASSERT_NE(handle, nullptr);
    EXPECT_GE(GlobalSize(handle), 1244u);
    DriverSettings defaults;
    InitDefaults(&defaults);
    auto* record = static_cast<DriverSettings*>(GlobalLock(handle));
    EXPECT_EQ(std::memcmp(record, &defaults, sizeof defaults), 0);
    record->marginTop = 999;  // the host may change it; the handle stays
    GlobalUnlock(handle);
    EXPECT_EQ(driver->GetDefaultDevMode(), handle);
    record = static_cast<DriverSettings*>(GlobalLock(handle));
    EXPECT_EQ(record->marginTop, 999);
    GlobalUnlock(handle);
  }
  EXPECT_EQ(GlobalSize(handle), 0u) << "the driver frees its default block when it is destroyed";
}

TEST_F(DriverTest, DefaultDevModeTriesAgainAfterRunningOutOfMemory) {
  auto driver = Make("[EPS]\n");
  win::SetGlobalAllocFailAfter(0);
  EXPECT_EQ(driver->GetDefaultDevMode(), nullptr);
  win::SetGlobalAllocFailAfter(-1);
  HGLOBAL handle = driver->GetDefaultDevMode();
  EXPECT_NE(handle, nullptr);
  EXPECT_EQ(driver->GetDefaultDevMode(), handle);
}

struct PageCase {
  double width, height, bottom, top, left, right;
  int32_t expected[6];  // width, height, left, top, right, bottom
};

TEST_F(DriverTest, SetPageParametersCutsTowardZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const PageCase cases[] = {
      {2100.9, 2970.0, 178.5, 177.99, 58.0, 57.5, {2100, 2970, 58, 177, 57, 178}},
      {-0.5, -1.9, -2.5, 0.0, -0.0, 1e-9, {0, -1, 0, 0, 0, -2}},
      {1e12, -1e12, nan, 2147483647.5, -2147483648.9, 0, {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, 0, 0}},
  };
  auto driver = Make("[EPS]\n");
  for (const PageCase& c : cases) {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(driver->SetPageParameters(u"ignored", c.width, c.height, c.bottom, c.top, c.left, c.right, 7), 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(driver->m_pageParams[i], c.expected[i]) << "value " << i;
  }
}

TEST_F(DriverTest, ReservedSlotsAndPropertiesAnswerOne) {
  auto driver = Make("[EPS]\n");
  HT_Driver* host = driver.get();
  EXPECT_EQ(host->Reserved3(5), 1);
  EXPECT_EQ(host->Reserved6(-1), 1);
  EXPECT_EQ(host->Reserved7(0), 1);
  EXPECT_EQ(host->ShowProperties(nullptr), 1);
}

// The slots attach fills, and with what.
struct SlotCase {
  int slot;
  DeviceCallback function;
};

template <typename Fn>
DeviceCallback Cb(Fn fn) {
  return reinterpret_cast<DeviceCallback>(fn);
}

TEST_F(DriverTest, AttachFillsExactlyTheOfferedSlotsAndDetachEmptiesAll) {
  const SlotCase offered[] = {
      {0, Cb(&EpsCreateContext)},  {1, Cb(&EpsDestroyContext)}, {2, Cb(&EpsNothing)},
      {5, Cb(&EpsStartPage)},      {6, Cb(&EpsEndPage)},        {7, Cb(&EpsOpenStream)},
      {18, Cb(&EpsDeviceCaps)},    {19, Cb(&EpsStartOutput)},   {20, Cb(&EpsEndOutput)},
      {21, Cb(&EpsReturnOne)},     {22, Cb(&EpsReturnOne)},     {24, Cb(&EpsPolyline)},
      {25, Cb(&EpsPolygon)},       {26, Cb(&EpsBezier)},        {27, Cb(&EpsBeginPath)},
      {28, Cb(&EpsEndPath)},       {29, Cb(&EpsFillPath)},      {30, Cb(&EpsFillPath)},
      {31, Cb(&EpsSetFillMode)},   {33, Cb(&EpsSelectPen)},     {34, Cb(&EpsSelectBrush)},
      {38, Cb(&EpsSetClip)},       {40, Cb(&EpsPlayMetafile)},  {45, Cb(&EpsStretchDIBits)},
      {46, Cb(&EpsStretchDIBits)}, {49, Cb(&EpsSetOwnerWindow)}, {51, Cb(&EpsRasterImage)},
  };
  auto driver = Make("[EPS]\n");
  for (int round = 0; round < 2; ++round) {  // attach and detach come in pairs, any number of times
    SCOPED_TRACE(round);
    HostDevice device{};
    device.driver = driver.get();
    ASSERT_EQ(driver->AttachDevice(&device), 1);
    EXPECT_EQ(driver->m_device, &device);
    ASSERT_EQ(device.callbacks, driver->m_callbacks);
    std::set<int> filled;
    for (const SlotCase& s : offered) {
      EXPECT_EQ(device.callbacks[s.slot], s.function) << "slot " << s.slot;
      filled.insert(s.slot);
    }
    for (int slot = 0; slot < kCallbackSlots; ++slot) {
      if (filled.count(slot) == 0) {
        EXPECT_EQ(device.callbacks[slot], nullptr) << "slot " << slot;
      }
    }
    EXPECT_NE(device.context, nullptr) << "attach creates the output context";

    device.callbacks[3] = Cb(&EpsNothing);  // a slot attach never sets is emptied too
    ASSERT_EQ(driver->DetachDevice(&device), 1);
    for (int slot = 0; slot < kCallbackSlots; ++slot)
      EXPECT_EQ(driver->m_callbacks[slot], nullptr) << "slot " << slot;
    EXPECT_EQ(device.context, nullptr);
    EXPECT_EQ(driver->m_device, &device) << "detach leaves the last device";
  }
}

TEST_F(DriverTest, AttachCreatesTheContextInTheDriversOperatorStyle) {
  const struct {
    const char* ini;
    int32_t compact;
  } cases[] = {{"[EPS]\nEPSVER=1\n", 0}, {"[EPS]\nEPSVER=0\n", 1}, {"[EPS]\n", 1}, {"[EPS]\nEPSVER=x\n", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    auto driver = Make(c.ini);
    HostDevice device{};
    device.driver = driver.get();
    ASSERT_EQ(driver->AttachDevice(&device), 1);
    ASSERT_NE(device.context, nullptr);
    EXPECT_EQ(device.context->compactOperators, c.compact);
    driver->DetachDevice(&device);
  }
}

TEST_F(DriverTest, AttachWithoutADeviceRecordIsRefused) {
  auto driver = Make("[EPS]\n");
  EXPECT_EQ(driver->AttachDevice(nullptr), 0);
  for (DeviceCallback slot : driver->m_callbacks) EXPECT_EQ(slot, nullptr);
}

}  // namespace
