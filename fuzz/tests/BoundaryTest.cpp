// Bad input at the module's boundaries, one table per boundary: the device
// callbacks, the driver slots, the host library's functions, and the
// metafiles that arrive through SetEnhMetaFileBits. Null pointers where a
// host may pass none, negative and huge counts, clip lists whose counts lie,
// bitmaps whose headers promise more than they hold, records whose sizes
// lie: each gets its clear result, and (under the sanitizers) no read
// outside what the host handed over. Every record lives in memory of exactly
// its own size, so a read past it is seen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "driver/EPSDriver.h"
#include "platform/emf/Emf.h"
#include "platform/ui/Scripted.h"
#include "platform/win/GlobalMemory.h"
#include "postscript/OutputContext.h"
#include "tests/fixtures/DeviceFixture.h"
#include "tests/fixtures/Dib.h"
#include "tests/fixtures/EmfBuilder.h"
#include "tests/fixtures/Ghostscript.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A block of exactly n bytes (or n points), so that a read one past it is seen.
template <typename T>
std::unique_ptr<T[]> Exact(size_t n) {
  return std::make_unique<T[]>(n);
}

std::unique_ptr<DevicePoint[]> Points(std::initializer_list<DevicePoint> list) {
  auto block = Exact<DevicePoint>(list.size());
  std::copy(list.begin(), list.end(), block.get());
  return block;
}

// A header followed by a colour table of `colours` entries and nothing more.
std::vector<uint8_t> Info(int32_t width, int32_t height, uint16_t bits, uint32_t compression = BI_RGB,
                          uint32_t clrUsed = 0, size_t colours = 0, uint32_t sizeImage = 0) {
  const BITMAPINFOHEADER h = fixtures::DibHeader(width, height, bits, compression, clrUsed, sizeImage);
  std::vector<uint8_t> info(sizeof h + 4 * colours, 0x77);
  std::memcpy(info.data(), &h, sizeof h);
  return info;
}

// What a row expects of the page: nothing added, or something.
enum class Text { None, Some };

struct CallbackRow {
  const char* name;
  std::function<int32_t(fixtures::DeviceFixture&)> call;
  int32_t result;
  Text text;
};

class PictureSource final : public ConvertedImage, public ImageSource {
 public:
  ConvertedImage* Convert(int32_t, double, double, double, uint32_t, int32_t) override {
    return converted ? this : nullptr;
  }
  int32_t Columns() override { return columns; }
  int32_t Rows() override { return rows; }
  const void* Pixels() override { return pixels.empty() ? nullptr : pixels.data(); }
  void Placement(double* o, double* c, double* r) override {
    o[0] = origin[0], o[1] = origin[1];
    c[0] = step[0], c[1] = 0;
    r[0] = 0, r[1] = step[1];
  }
  void Header(void* buffer) override {
    const BITMAPINFOHEADER h = fixtures::DibHeader(width, height, bits);
    std::memcpy(buffer, &h, sizeof h);
  }
  bool converted = true;
  int32_t width = 4, height = 3, columns = 4, rows = 3;
  uint16_t bits = 32;
  double origin[2] = {100, 100}, step[2] = {2, 2};
  std::vector<uint8_t> pixels = std::vector<uint8_t>(48, 0x40);
};

int32_t Image(fixtures::DeviceFixture& f, const std::function<void(PictureSource&)>& edit) {
  PictureSource source;
  edit(source);
  const BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), source.width, source.height, 1, source.bits, 0, 0, 0, 0, 0, 0};
  const int32_t size = HT_GetDIBPixelSize(&h);
  if (!source.pixels.empty() && size > 0) source.pixels.assign(static_cast<size_t>(size), 0x40);
  return f.Call<callback::RasterImage>(callback::kRasterImage, static_cast<ImageSource*>(&source));
}

int32_t Stretch(fixtures::DeviceFixture& f, const std::vector<uint8_t>& info, size_t bitsBytes, int32_t dw = 40,
                int32_t dh = 30, int32_t dx = 10, UINT usage = DIB_RGB_COLORS, uint32_t rop = SRCCOPY) {
  auto bits = Exact<uint8_t>(std::max<size_t>(bitsBytes, 1));
  std::memset(bits.get(), 0x3C, std::max<size_t>(bitsBytes, 1));
  auto block = Exact<uint8_t>(info.size());
  std::memcpy(block.get(), info.data(), info.size());
  return f.Call<callback::StretchBits>(callback::kStretchDIBits, dx, 20, dw, dh, 0, 0, 0, 0, bits.get(),
                                       reinterpret_cast<const BITMAPINFO*>(block.get()), usage, rop);
}

int32_t Metafile(fixtures::DeviceFixture& f, HENHMETAFILE metafile, const double* xform, const RECT* rect) {
  return f.Call<callback::PlayMetafile>(callback::kPlayMetafile, metafile, xform, rect);
}

HENHMETAFILE Tiny() {
  static const HENHMETAFILE metafile = [] {
    const std::string bytes = fixtures::ReadFile(std::string(VEX_SOURCE_DIR) + "/fuzz/corpus/emf/lines.emf");
    return SetEnhMetaFileBits(static_cast<uint32_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()));
  }();
  return metafile;
}

const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

std::vector<CallbackRow> CallbackRows() {
  using namespace callback;
  auto points = [](int slot, std::function<std::unique_ptr<DevicePoint[]>()> make, int32_t count) {
    return [slot, make, count](fixtures::DeviceFixture& f) {
      auto block = make();
      return f.Call<callback::Points>(slot, block.get(), count);
    };
  };
  auto none = [] { return std::unique_ptr<DevicePoint[]>(); };
  auto three = [] { return Points({{1, 2}, {30, 40}, {50, 6}}); };
  std::vector<CallbackRow> rows = {
      // Point arrays: null with a count, negative and huge counts.
      {"polyline, no points but a count", points(kPolyline, none, 5), 1, Text::None},
      {"polyline, count -1", points(kPolyline, three, -1), 1, Text::None},
      {"polyline, count INT32_MIN", points(kPolyline, three, kMin), 1, Text::None},
      {"polyline, huge count, no points", points(kPolyline, none, kMax), 1, Text::None},
      {"polyline, one point", points(kPolyline, three, 1), 1, Text::None},
      {"polygon, no points but a count", points(kPolygon, none, 3), 1, Text::None},
      {"polygon, count INT32_MIN", points(kPolygon, three, kMin), 1, Text::None},
      {"bezier, three points (no whole curve)", points(kBezier, three, 3), 1, Text::None},
      {"bezier, huge count, no points", points(kBezier, none, kMax), 1, Text::None},
      {"points at the edges of the range", points(kPolyline, [] { return Points({{kMin, kMax}, {kMax, kMin}}); }, 2), 1,
       Text::Some},
      // Clip lists whose counts and links lie.
      {"clip, none while none is set", [](auto& f) { return f.template Call<SetClip>(kSetClip, nullptr); }, 1, Text::None},
      {"clip, negative count", [](auto& f) {
         auto p = Points({{0, 0}, {9, 9}});
         ClipPolygon node{0, nullptr, -4, p.get()};
         return f.template Call<SetClip>(kSetClip, &node);
       }, 1, Text::Some},
      {"clip, huge count and no points", [](auto& f) {
         ClipPolygon node{0, nullptr, kMax, nullptr};
         return f.template Call<SetClip>(kSetClip, &node);
       }, 1, Text::Some},
      {"clip, last outline claims a follower", [](auto& f) {
         auto p = Points({{0, 0}, {90, 0}, {90, 90}});
         ClipPolygon node{1, nullptr, 3, p.get()};
         return f.template Call<SetClip>(kSetClip, &node);
       }, 1, Text::Some},
      // Pens, brushes, fill modes.
      {"pen, none", [](auto& f) { return f.template Call<SelectPen>(kSelectPen, nullptr); }, 0, Text::None},
      {"pen, user style with a huge entry count", [](auto& f) {
         PenRecord pen{};
         pen.elpPenStyle = PS_USERSTYLE | PS_GEOMETRIC;
         pen.elpNumEntries = 0xFFFFFFFF;
         pen.elpStyleEntry[0] = 0xFFFFFFFF;
         pen.elpStyleEntry[1] = 5;
         return f.template Call<SelectPen>(kSelectPen, &pen);
       }, 1, Text::Some},
      {"pen, every style bit set", [](auto& f) {
         PenRecord pen{};
         pen.elpPenStyle = 0xFFFFFFFF;
         pen.elpWidth = 0xFFFFFFFF;
         return f.template Call<SelectPen>(kSelectPen, &pen);
       }, 1, Text::Some},
      {"brush, none", [](auto& f) { return f.template Call<SelectBrush>(kSelectBrush, nullptr); }, 0, Text::None},
      {"fill mode INT32_MIN, then a polygon", [](auto& f) {
         f.template Call<FillMode>(kSetFillMode, kMin);
         auto p = Points({{0, 0}, {9, 9}, {0, 9}});
         return f.template Call<callback::Points>(kPolygon, p.get(), 3);
       }, 1, Text::Some},
      {"fill without a path", [](auto& f) { return f.template Call<Context>(kFillPath); }, 0, Text::None},
      // Bitmaps: missing pointers, absurd headers, sizes that do not fit.
      {"bitmap, no pixels", [](auto& f) {
         const auto info = Info(4, 4, 24);
         return f.template Call<StretchBits>(kStretchDIBits, 0, 0, 9, 9, 0, 0, 4, 4, nullptr,
                                             reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY);
       }, 0, Text::None},
      {"bitmap, no header", [](auto& f) {
         uint8_t bits[64] = {};
         return f.template Call<StretchBits>(kStretchDIBits, 0, 0, 9, 9, 0, 0, 4, 4, bits, nullptr, DIB_RGB_COLORS,
                                             SRCCOPY);
       }, 0, Text::None},
      {"bitmap, destination width 0", [](auto& f) { return Stretch(f, Info(4, 4, 24), 48, 0); }, 0, Text::None},
      {"bitmap, destination past the 32-bit range",
       [](auto& f) { return Stretch(f, Info(4, 4, 24), 48, kMax, 30, 10); }, 0, Text::None},
      {"bitmap, destination width INT32_MIN", [](auto& f) { return Stretch(f, Info(4, 4, 24), 48, kMin); }, 0,
       Text::None},
      {"bitmap, height INT32_MIN", [](auto& f) { return Stretch(f, Info(4, kMin, 24), 16); }, 0, Text::None},
      {"bitmap, negative width", [](auto& f) { return Stretch(f, Info(-4, 4, 24), 48); }, 0, Text::None},
      {"bitmap, bit count 7", [](auto& f) { return Stretch(f, Info(4, 4, 7), 16); }, 1, Text::Some},
      {"bitmap, 8 bits claiming 2^31 colours", [](auto& f) { return Stretch(f, Info(4, 4, 8, BI_RGB, 0x7FFFFFFF, 256), 16); },
       1, Text::Some},
      {"bitmap, 32 bits claiming 2^31 - 1 colours it does not have",
       [](auto& f) { return Stretch(f, Info(4, 4, 32, BI_RGB, 0x7FFFFFFF), 64); }, 1, Text::Some},
      {"bitmap, 8 bits with a short colour table", [](auto& f) { return Stretch(f, Info(4, 4, 8, BI_RGB, 3, 3), 16); }, 1,
       Text::Some},
      {"bitmap, RLE8 whose runs go past its data",
       [](auto& f) {
         auto info = Info(16, 16, 8, BI_RLE8, 0, 256, 4);
         return Stretch(f, info, 4);  // 0x3C 0x3C 0x3C 0x3C: runs that promise more rows than four bytes hold
       }, 1, Text::Some},
      {"bitmap, JPEG data", [](auto& f) { return Stretch(f, Info(4, 4, 24, BI_JPEG, 0, 0, 8), 8); }, 1, Text::Some},
      {"bitmap, unknown colour usage", [](auto& f) { return Stretch(f, Info(4, 4, 8, BI_RGB, 0, 256), 16, 40, 30, 10, 7); },
       1, Text::Some},
      // Raster images: no source, no picture, no pixels, lying sizes.
      {"raster image, no source",
       [](auto& f) { return f.template Call<RasterImage>(kRasterImage, static_cast<ImageSource*>(nullptr)); }, 0,
       Text::None},
      {"raster image, nothing converted", [](auto& f) { return Image(f, [](auto& s) { s.converted = false; }); }, 0,
       Text::None},
      {"raster image, no pixels", [](auto& f) { return Image(f, [](auto& s) { s.pixels.clear(); }); }, 0, Text::None},
      {"raster image, width 0", [](auto& f) { return Image(f, [](auto& s) { s.width = 0; }); }, 0, Text::None},
      {"raster image, height INT32_MIN", [](auto& f) { return Image(f, [](auto& s) { s.height = kMin; }); }, 0,
       Text::None},
      {"raster image, 8 bits", [](auto& f) { return Image(f, [](auto& s) { s.bits = 8; }); }, 1, Text::None},
      {"raster image, columns lie", [](auto& f) { return Image(f, [](auto& s) { s.columns = kMax; }); }, 0, Text::None},
      {"raster image, placement NaN", [](auto& f) { return Image(f, [](auto& s) { s.origin[0] = kNaN; }); }, 0,
       Text::None},
      {"raster image, step infinite", [](auto& f) { return Image(f, [](auto& s) { s.step[1] = kInf; }); }, 0, Text::None},
      // Metafiles: missing arguments, unknown handles, empty and absurd destinations.
      {"metafile, no transform", [](auto& f) {
         const RECT r{0, 0, 50, 50};
         return Metafile(f, Tiny(), nullptr, &r);
       }, 0, Text::None},
      {"metafile, no destination", [](auto& f) { return Metafile(f, Tiny(), kIdentity, nullptr); }, 0, Text::None},
      {"metafile, empty destination", [](auto& f) {
         const RECT r{10, 10, 10, 60};
         return Metafile(f, Tiny(), kIdentity, &r);
       }, 0, Text::None},
      {"metafile, inverted destination", [](auto& f) {
         const RECT r{60, 60, 10, 10};
         return Metafile(f, Tiny(), kIdentity, &r);
       }, 0, Text::None},
      {"metafile, destination of the whole 32-bit range", [](auto& f) {
         const RECT r{kMin, kMin, kMax, kMax};
         return Metafile(f, Tiny(), kIdentity, &r);
       }, 1, Text::Some},
      {"metafile, unknown handle", [](auto& f) {
         const RECT r{0, 0, 20, 20};
         return Metafile(f, reinterpret_cast<HENHMETAFILE>(uintptr_t{0x1234}), kIdentity, &r);
       }, 1, Text::Some},
      {"metafile, transform NaN", [](auto& f) {
         const RECT r{0, 0, 20, 20};
         const double x[6] = {kNaN, 0, 0, kNaN, kNaN, 0};
         return Metafile(f, Tiny(), x, &r);
       }, 1, Text::Some},
      // Capabilities and the other small slots.
      {"capability index -1", [](auto& f) { return f.template Call<DeviceCaps>(kDeviceCaps, -1); }, 0, Text::None},
      {"capability index INT32_MAX", [](auto& f) { return f.template Call<DeviceCaps>(kDeviceCaps, kMax); }, 0,
       Text::None},
  };
  return rows;
}

TEST(Boundaries, DeviceCallbacks) {
  ASSERT_NE(Tiny(), nullptr);
  ui::ScriptedBackend user;  // message 4011 finds no user
  ui::BackendScope scope(user);
  fixtures::DeviceFixture f;
  ASSERT_EQ(f.BeginPage(), 1);
  for (const CallbackRow& row : CallbackRows()) {
    const std::string before = f.stream.Text();
    EXPECT_EQ(row.call(f), row.result) << row.name;
    const bool wrote = f.stream.Text().size() > before.size();
    EXPECT_EQ(wrote, row.text == Text::Some) << row.name << (wrote ? " wrote " + f.stream.Text().substr(before.size(), 200)
                                                                   : std::string(" wrote nothing"));
    // Between rows the page goes back to a plain state: no open clip.
    f.Call<callback::SetClip>(callback::kSetClip, nullptr);
  }
  ASSERT_EQ(f.FinishPage(), 1);
  EXPECT_EQ(f.stream.BadWrites(), 0);
  EXPECT_TRUE(fixtures::GsReadsCleanly(f.stream.Text()));
}

TEST(Boundaries, CallbacksWithoutADeviceOrContext) {
  // Every slot that takes a device record answers its failure result for
  // none, and for a record whose context is gone (after detach).
  using namespace callback;
  fixtures::DeviceFixture f;
  DeviceCallback table[kCallbackSlots];
  std::copy(f.device.callbacks, f.device.callbacks + kCallbackSlots, table);
  HostDevice detached = f.device;
  detached.context = nullptr;
  const DevicePoint p[2] = {{0, 0}, {5, 5}};
  const PenRecord pen{};
  const BrushRecord brush{};
  const RECT r{0, 0, 9, 9};
  for (HostDevice* device : {static_cast<HostDevice*>(nullptr), &detached}) {
    const char* which = device ? "no context" : "no device";
    auto get = [&](int slot) { return table[slot]; };
    EXPECT_EQ(reinterpret_cast<callback::Points>(get(kPolyline))(device, p, 2), 0) << which;
    EXPECT_EQ(reinterpret_cast<callback::Points>(get(kPolygon))(device, p, 2), 0) << which;
    EXPECT_EQ(reinterpret_cast<callback::Points>(get(kBezier))(device, p, 2), 0) << which;
    EXPECT_EQ(reinterpret_cast<Context>(get(kBeginPath))(device), 0) << which;
    EXPECT_EQ(reinterpret_cast<Context>(get(kEndPath))(device), 0) << which;
    EXPECT_EQ(reinterpret_cast<Context>(get(kFillPath))(device), 0) << which;
    EXPECT_EQ(reinterpret_cast<FillMode>(get(kSetFillMode))(device, 1), 0) << which;
    EXPECT_EQ(reinterpret_cast<SelectPen>(get(kSelectPen))(device, &pen), 0) << which;
    EXPECT_EQ(reinterpret_cast<SelectBrush>(get(kSelectBrush))(device, &brush), 0) << which;
    EXPECT_EQ(reinterpret_cast<SetClip>(get(kSetClip))(device, nullptr), 0) << which;
    EXPECT_EQ(reinterpret_cast<PlayMetafile>(get(kPlayMetafile))(device, Tiny(), kIdentity, &r), 0) << which;
    EXPECT_EQ(reinterpret_cast<RasterImage>(get(kRasterImage))(device, nullptr), 0) << which;
    EXPECT_EQ(reinterpret_cast<OwnerWindow>(get(kSetOwnerWindow))(device, nullptr), 0) << which;
    EXPECT_EQ(reinterpret_cast<OpenStream>(get(kOpenStream))(device), nullptr) << which;
    EXPECT_EQ(reinterpret_cast<StartOutput>(get(kStartOutput))(device, nullptr, nullptr), 0) << which;
    HostDevice* const page = device;
    EXPECT_EQ(reinterpret_cast<Page>(get(kStartPage))(&page), device ? 1 : 0) << which;  // no output flag: 1
    EXPECT_EQ(reinterpret_cast<Page>(get(kEndPage))(&page), device ? 1 : 0) << which;
  }
  EXPECT_EQ(reinterpret_cast<Page>(table[kStartPage])(nullptr), 0);
  EXPECT_EQ(reinterpret_cast<Page>(table[kEndPage])(nullptr), 0);
}

// A settings block of the given size, filled with the driver's own record
// as far as it reaches.
HGLOBAL Block(size_t bytes, uint16_t driverExtra = kDriverExtra) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (auto* p = static_cast<uint8_t*>(GlobalLock(block))) {
    DriverSettings s{};
    InitDefaults(&s);
    s.devMode.dmDriverExtra = driverExtra;
    std::memcpy(p, &s, std::min(bytes, sizeof s));
    GlobalUnlock(block);
  }
  return block;
}

TEST(Boundaries, DriverSlots) {
  fixtures::DeviceFixture f;
  CEPSDriver& d = f.Driver();
  HGLOBAL freed = Block(kSettingsSize);
  GlobalFree(freed);
  HGLOBAL small = Block(100), wrongExtra = Block(kSettingsSize, 12), empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  void* out = nullptr;
  const GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  PaperSize paper{};
  int32_t hostResult = 77;
  struct Row {
    const char* name;
    std::function<int32_t()> call;
    int32_t result;
  };
  const Row rows[] = {
      {"QueryInterface, no identifier, nowhere to answer", [&] { return d.QueryInterface(nullptr, nullptr); }, 0},
      {"QueryInterface, the driver's identifier, nowhere to answer",
       [&] { return d.QueryInterface(&IID_HT_Driver, nullptr); }, 1},
      {"QueryInterface, another identifier", [&] { return d.QueryInterface(&other, &out); }, 0},
      {"SetDevMode, no block", [&] { return d.SetDevMode(nullptr); }, 0},
      {"SetDevMode, a freed block", [&] { return d.SetDevMode(freed); }, 0},
      {"SetDevMode, a block too small", [&] { return d.SetDevMode(small); }, 0},
      {"SetDevMode, a private area of the wrong size", [&] { return d.SetDevMode(wrongExtra); }, 0},
      {"SetDevMode, a discarded block", [&] { return d.SetDevMode(empty); }, 0},
      {"SetDevMode, not a handle at all", [&] { return d.SetDevMode(reinterpret_cast<HGLOBAL>(uintptr_t{8})); }, 0},
      {"GetDevMode, no block", [&] { return d.GetDevMode(nullptr); }, 1},
      {"GetDevMode, a block too small", [&] { return d.GetDevMode(small); }, 0},
      {"GetDevMode, a freed block", [&] { return d.GetDevMode(freed); }, 0},
      {"AttachDevice, no device", [&] { return d.AttachDevice(nullptr); }, 0},
      {"DeviceCapabilities, unknown query", [&] { return d.DeviceCapabilities(999, nullptr, nullptr); }, -1},
      {"CreatePaper, no paper and nowhere to answer", [&] { return d.CreatePaper(nullptr, nullptr, nullptr); }, 1},
      {"CreatePaper, no paper", [&] { return d.CreatePaper(nullptr, &hostResult, nullptr) + hostResult; }, 1},
      {"CreatePaper, number 0", [&] { return d.CreatePaper(&paper, &hostResult, nullptr) + hostResult; }, 1},
      {"ModifyPaper, no paper", [&] { return d.ModifyPaper(nullptr, &hostResult, nullptr) + hostResult; }, 1},
      {"DeletePaper, a number nobody has", [&] { return d.DeletePaper(kMin); }, 0},
      {"SetPageParameters, no name and no numbers",
       [&] { return d.SetPageParameters(nullptr, kNaN, kInf, -kInf, 1e300, -1e300, kNaN, kMin); }, 1},
  };
  const DriverSettings before = d.m_devMode;
  for (const Row& row : rows) EXPECT_EQ(row.call(), row.result) << row.name;
  // No refused block changed the record.
  EXPECT_EQ(std::memcmp(&before, &d.m_devMode, sizeof before), 0);
  // Lengths that no 32-bit length holds saturate; NaN counts as 0.
  EXPECT_EQ(d.m_pageParams[0], 0);
  EXPECT_EQ(d.m_pageParams[1], kMax);
  EXPECT_EQ(d.m_pageParams[5], kMin);
  // A page set from them still answers the capabilities without overflow.
  d.m_devMode.devMode.dmPaperSize = 0;
  for (int32_t index : {HORZRES, VERTRES, PHYSICALWIDTH, PHYSICALHEIGHT, PHYSICALOFFSETX, HORZSIZE})
    f.Call<callback::DeviceCaps>(callback::kDeviceCaps, index);
  GlobalFree(small);
  GlobalFree(wrongExtra);
  GlobalFree(empty);
}

TEST(Boundaries, HostFunctions) {
  fixtures::TempDir dir;
  const std::u16string list = dir.Wide("eps.ini"), papers = dir.Wide("papers.txt");
  dir.Write("eps.ini", "[EPSBase]\n[EPS]\n");
  char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
  PaperSize paper = {};
  PaperSize named{};
  named.number = 700;
  int32_t number = 700;
  BITMAPINFOHEADER h{};
  auto header = [&](int32_t w, int32_t ht, uint16_t bits, uint32_t compression, uint32_t clr, uint32_t image) {
    h = fixtures::DibHeader(w, ht, bits, compression, clr, image);
    return &h;
  };
  struct Row {
    const char* name;
    std::function<int32_t()> call;
    int32_t result;
  };
  const Row rows[] = {
      {"list size, no list file", [&] { return HT_ListCloseDriver(nullptr, 0, nullptr); }, 9},
      {"list, negative size", [&] { return HT_ListCloseDriver(buffer, -1, list.c_str()); }, 0},
      {"list, room for the end only", [&] { return HT_ListCloseDriver(buffer, 1, list.c_str()); }, 1},
      {"capabilities, unknown query", [&] { return HT_DefaultDeviceCapabilities(4711, nullptr, nullptr, papers.c_str()); },
       -1},
      {"capabilities, no paper file", [&] { return HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, nullptr, nullptr, nullptr); },
       23},
      {"create, no paper", [&] { return HT_DefaultCreatePaper(nullptr, nullptr, papers.c_str()); }, 0},
      {"create, paper number 0", [&] { return HT_DefaultCreatePaper(nullptr, &paper, papers.c_str()); }, 0},
      {"create, no paper file", [&] { return HT_DefaultCreatePaper(nullptr, &named, nullptr); }, 0},
      {"create, empty paper file name", [&] { return HT_DefaultCreatePaper(nullptr, &named, u""); }, 0},
      {"modify, no paper", [&] { return HT_DefaultModifyPaper(nullptr, nullptr, papers.c_str()); }, 0},
      {"delete, no number", [&] { return HT_DefaultDeletePaper(nullptr, nullptr, papers.c_str()); }, 0},
      {"delete, a number nobody has", [&] { return HT_DefaultDeletePaper(nullptr, &number, papers.c_str()); }, 0},
      {"write, no papers but a count", [&] { return HT_WritePaperFile(papers.c_str(), nullptr, 5); }, 0},
      {"write, negative count", [&] { return HT_WritePaperFile(papers.c_str(), &paper, -1); }, 0},
      {"write, count INT32_MIN", [&] { return HT_WritePaperFile(papers.c_str(), &paper, kMin); }, 0},
      {"write, no file", [&] { return HT_WritePaperFile(nullptr, &paper, 1); }, 0},
      {"colour count, no header", [&] { return HT_GetDIBColorCount(nullptr); }, 0},
      {"colour count, 8 bits claiming 2^31", [&] { return HT_GetDIBColorCount(header(1, 1, 8, 0, 0x80000000u, 0)); },
       256},
      {"colour count, 1 bit claiming 5", [&] { return HT_GetDIBColorCount(header(1, 1, 1, 0, 5, 0)); }, 2},
      {"colour count, 24 bits claiming 2^32 - 1",
       [&] { return HT_GetDIBColorCount(header(1, 1, 24, 0, 0xFFFFFFFFu, 0)); }, 0},
      {"pixel size, no header", [&] { return HT_GetDIBPixelSize(nullptr); }, 0},
      {"pixel size, negative width", [&] { return HT_GetDIBPixelSize(header(-5, 5, 24, 0, 0, 0)); }, 0},
      {"pixel size, bit count 0", [&] { return HT_GetDIBPixelSize(header(5, 5, 0, 0, 0, 0)); }, 0},
      {"pixel size, height INT32_MIN", [&] { return HT_GetDIBPixelSize(header(1, kMin, 32, 0, 0, 0)); }, 0},
      {"pixel size, past 2^31", [&] { return HT_GetDIBPixelSize(header(kMax, kMax, 32, 0, 0, 0)); }, 0},
      {"pixel size, top-down", [&] { return HT_GetDIBPixelSize(header(3, -2, 24, 0, 0, 0)); }, 24},
      {"pixel size, RLE takes its stated size", [&] { return HT_GetDIBPixelSize(header(99, 99, 8, BI_RLE8, 0, 17)); }, 17},
      {"pixel size, RLE stating more than 2^31",
       [&] { return HT_GetDIBPixelSize(header(9, 9, 8, BI_RLE8, 0, 0x90000000u)); }, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(row.call(), row.result) << row.name;
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_EQ(buffer[1], u'#') << "a list of one place wrote past it";
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "papers.txt")) << "a refused write made the file";
  EXPECT_NE(KorvGetAppFullPath(), nullptr);
  EXPECT_NE(KorvGetAppDataPath(), nullptr);
}

// A record whose size field says `size`, whatever its words hold: a
// metafile record that lies about its size, as a host may hand it over.
std::vector<uint8_t> Lying(uint32_t type, uint32_t size, const std::vector<uint32_t>& words) {
  fixtures::Body record;
  record.U32(type).U32(size);
  for (uint32_t w : words) record.U32(w);
  return record.Data();
}

TEST(Boundaries, MetafileRecordsWhoseSizesLie) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;  // a word the refusal names; null: the file is taken
  };
  auto with = [](std::vector<uint8_t> record) { return fixtures::EmfBuilder().RawRecord(std::move(record)).Bytes(); };
  const std::vector<uint32_t> kLine = {0, 0, 9, 9, 2, 0x00010001, 0x00050005};
  std::vector<uint8_t> headerPastTheFile = fixtures::EmfBuilder().Bytes();
  std::memcpy(headerPastTheFile.data() + 4, "\xF0\xFF\x00\x00", 4);
  const std::vector<Row> rows = {
      {"well formed", with(Lying(87, 36, kLine)), nullptr},
      {"no end record", fixtures::EmfBuilder().RawRecord(Lying(87, 36, kLine)).NoEof().Bytes(), "EOF"},
      {"record size past the file", with(Lying(87, 4000, kLine)), "size"},
      {"record size below 8", with(Lying(87, 4, {})), "size"},
      {"record size not a multiple of 4", with(Lying(87, 37, {0, 0, 9, 9, 2, 0x00010001, 0x00050005, 0})),
       "multiple of 4"},
      {"point count past the record", with(Lying(87, 36, {0, 0, 9, 9, 0x40000000, 0x00010001, 0x00050005})),
       "EMR_POLYLINE16"},
      {"point count times size wraps 32 bits", with(Lying(87, 36, {0, 0, 9, 9, 0x40000001, 0x00010001, 0x00050005})),
       "EMR_POLYLINE16"},
      {"bitmap offsets outside the record",
       with(Lying(81, 80, {0, 0, 9, 9, 0, 0, 0, 0, 4, 4, 5000, 40, 80, 48, 0, 0x00CC0020, 9, 9})), "EMR_STRETCHDIBITS"},
      {"bitmap header promising more pixels than the record holds",
       with(Lying(81, 80 + 40 + 8, {0, 0, 9, 9, 0, 0, 0, 0, 64, 64, 80, 40, 120, 8, 0, 0x00CC0020, 9, 9,  // the record
                                    40, 64, 64, 0x00180001, 0, 0, 0, 0, 0, 0,  // a 64 x 64 header
                                    0, 0})),                                   // 8 bytes of pixels
       "EMR_STRETCHDIBITS"},
      {"header size past the file", headerPastTheFile, "EMR_HEADER"},
      {"file shorter than a header", std::vector<uint8_t>(40, 0), "header"},
  };
  for (const Row& row : rows) {
    auto exact = Exact<uint8_t>(row.bytes.size());
    std::memcpy(exact.get(), row.bytes.data(), row.bytes.size());
    HENHMETAFILE metafile = SetEnhMetaFileBits(static_cast<uint32_t>(row.bytes.size()), exact.get());
    if (row.reason == nullptr) {
      EXPECT_NE(metafile, nullptr) << row.name << ": " << emf::LastMetafileError();
    } else {
      EXPECT_EQ(metafile, nullptr) << row.name;
      EXPECT_NE(emf::LastMetafileError().find(row.reason), std::string::npos)
          << row.name << ": " << emf::LastMetafileError();
    }
    if (metafile) DeleteEnhMetaFile(metafile);
  }
  // No data at all, or a size with no bytes behind it.
  EXPECT_EQ(SetEnhMetaFileBits(0, nullptr), nullptr);
  EXPECT_EQ(SetEnhMetaFileBits(100, nullptr), nullptr);
}

}  // namespace
