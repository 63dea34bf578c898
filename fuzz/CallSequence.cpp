// Input layout: a settings block first (operator style, resolution, paper,
// margins, background, and sometimes a whole settings record handed over
// through SetDevMode), then one operation per byte with the operands that
// follow it, until the input ends or the call budget is spent.
#include "fuzz/CallSequence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "driver/EPSDriver.h"
#include "driver/HostInterface.h"
#include "fuzz/FuzzSupport.h"
#include "platform/emf/Emf.h"
#include "platform/gdi/Dib.h"
#include "platform/win/GlobalMemory.h"
#include "postscript/OutputContext.h"
#include "tests/fixtures/RecordingStream.h"

namespace fuzz {
namespace {

constexpr int kMaxCalls = 400;
// A bitmap's pixels are made by the harness as large as its header says; past
// this the call is left out, so one input cannot ask for gigabytes.
constexpr int64_t kMaxBitmapBytes = 1 << 20;
constexpr int64_t kMaxBitmapPixels = 1 << 22;

enum Op : uint8_t {
  kPen, kBrush, kPolyline, kPolygon, kBezier, kBeginPath, kEndPath, kFillPath, kFillMode, kClip,
  kClipOff, kStretch, kRaster, kMetafile, kCaps, kOwner, kNothingSlots, kOpCount
};

const std::u16string& SettingsFile() {
  static const std::u16string file = [] {
    const auto path = ScratchDir() / "eps.ini";
    const std::string ini =
        "[EPSBase]\r\n[EPS]\r\nName=Fuzz EPS\r\nEPSVER=0\r\nEPSSaveNotHint=1\r\n"
        "[EPSPlain]\r\nName=Fuzz EPS plain\r\nEPSVER=1\r\nEPSSaveNotHint=1\r\n";
    WriteBytes(path, {reinterpret_cast<const uint8_t*>(ini.data()), ini.size()});
    return Wide(path);
  }();
  return file;
}

// |v|, as far as 32 bits hold it.
int32_t Magnitude(int32_t v) {
  return v == INT32_MIN ? INT32_MAX : v < 0 ? -v : v;
}

// A device coordinate: mostly on the page, sometimes far off it or at the
// edges of the 32-bit range.
int32_t Coordinate(ByteReader& in) {
  if (in.Below(16) == 0) return in.Interesting();
  return static_cast<int32_t>(in.U16() % 3000) - 100;
}

// Points in a block of exactly count points; the count the host states may
// differ (negative, zero), but never claims more than the block holds.
struct Points {
  std::unique_ptr<DevicePoint[]> block;
  int32_t count = 0;
  const DevicePoint* data() const { return block.get(); }
};

Points ReadPoints(ByteReader& in, size_t max) {
  Points p;
  const size_t n = in.Below(static_cast<uint32_t>(max + 1));
  if (n > 0) {
    p.block = std::make_unique<DevicePoint[]>(n);
    for (size_t i = 0; i < n; ++i) p.block[i] = {Coordinate(in), Coordinate(in)};
  }
  p.count = static_cast<int32_t>(n);
  switch (in.Below(16)) {
    case 0: p.count = -p.count - 1; break;
    case 1: p.count = std::numeric_limits<int32_t>::min(); break;
    default: break;
  }
  return p;
}

PenRecord ReadPen(ByteReader& in) {
  PenRecord pen{};
  static constexpr DWORD kStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL,
                                      PS_INSIDEFRAME, PS_USERSTYLE, PS_ALTERNATE};
  pen.elpPenStyle = in.Below(8) == 0 ? in.U32()
                                     : kStyles[in.Below(std::size(kStyles))] | (in.Below(4) << 8) |
                                           (in.Below(4) << 12) | (in.Bool() ? PS_GEOMETRIC : 0);
  pen.elpWidth = in.Below(4) == 0 ? in.U32() : in.Below(40);
  pen.elpBrushStyle = in.Below(4);
  pen.elpColor = in.U32();
  pen.elpHatch = in.U8();
  pen.elpNumEntries = in.Below(4) == 0 ? in.U32() : in.Below(12);
  for (DWORD& entry : pen.elpStyleEntry) entry = in.Below(4) == 0 ? in.U32() : in.Below(30);
  return pen;
}

// A clip list: up to eight outlines whose counts and follower flags the
// host may state as it likes; the points are always there as counted.
struct ClipList {
  std::vector<std::unique_ptr<ClipPolygon>> nodes;
  std::vector<Points> points;
  const ClipPolygon* head() const { return nodes.empty() ? nullptr : nodes.front().get(); }
};

ClipList ReadClip(ByteReader& in) {
  ClipList clip;
  const size_t n = 1 + in.Below(8);
  for (size_t i = 0; i < n; ++i) {
    clip.points.push_back(ReadPoints(in, 12));
    auto node = std::make_unique<ClipPolygon>();
    node->continues = in.Below(3) == 0 ? 0 : static_cast<int32_t>(in.U8());
    node->count = clip.points.back().count;
    node->points = clip.points.back().data();
    clip.nodes.push_back(std::move(node));
  }
  for (size_t i = 0; i + 1 < clip.nodes.size(); ++i) clip.nodes[i]->next = clip.nodes[i + 1].get();
  return clip;
}

// A bitmap header as hosts send them: sane mostly, now and then absurd.
BITMAPINFOHEADER ReadBitmapHeader(ByteReader& in) {
  static constexpr WORD kBits[] = {1, 4, 8, 16, 24, 32};
  static constexpr DWORD kCompressions[] = {BI_RGB, BI_RGB, BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_JPEG};
  BITMAPINFOHEADER h{};
  h.biSize = in.Below(16) == 0 ? in.U32() : 40;
  h.biWidth = in.Below(16) == 0 ? in.Interesting() : static_cast<int32_t>(1 + in.Below(40));
  h.biHeight = in.Below(16) == 0 ? in.Interesting() : static_cast<int32_t>(in.Below(80)) - 40;
  if (h.biHeight == 0) h.biHeight = 1;
  h.biPlanes = in.Below(16) == 0 ? in.U16() : 1;
  h.biBitCount = in.Below(16) == 0 ? in.U16() : kBits[in.Below(std::size(kBits))];
  h.biCompression = in.Below(8) == 0 ? kCompressions[in.Below(std::size(kCompressions))] : BI_RGB;
  h.biSizeImage = in.Below(4) == 0 ? in.Below(4096) : 0;
  h.biClrUsed = in.Below(8) == 0 ? in.U32() : in.Below(4) == 0 ? in.Below(300) : 0;
  return h;
}

// Header, masks and colour table in one block of exactly the size the
// header announces, the table's bytes from the input.
std::vector<uint8_t> BitmapInfoBlock(ByteReader& in, const BITMAPINFOHEADER& header, UINT usage) {
  std::vector<uint8_t> padded(sizeof header + 16 + 256 * 4, 0);
  std::memcpy(padded.data(), &header, sizeof header);
  size_t size = gdi::DibInfoSize(padded.data(), usage);
  if (size == 0) size = sizeof(BITMAPINFO);
  size = std::max(size, sizeof(BITMAPINFO));
  std::vector<uint8_t> block(size, 0);
  std::memcpy(block.data(), &header, std::min(sizeof header, size));
  std::span<const uint8_t> table = in.Bytes(size - sizeof header);
  std::memcpy(block.data() + sizeof header, table.data(), table.size());
  return block;
}

// The pixels a header promises, exactly that many bytes; nullopt when it
// promises nothing or more than the harness hands out.
bool PixelBlock(ByteReader& in, const BITMAPINFOHEADER& header, std::vector<uint8_t>* pixels) {
  const int32_t size = HT_GetDIBPixelSize(&header);
  if (size <= 0 || size > kMaxBitmapBytes) return false;
  // The driver draws a bitmap at its own pixel size, whatever its data's:
  // a few bytes of run-length data may stand for gigapixels. Those are left
  // out too, as a host could not hand them over in one call's time.
  if (int64_t{header.biWidth} * Magnitude(header.biHeight) > kMaxBitmapPixels) return false;
  pixels->assign(static_cast<size_t>(size), 0);
  std::span<const uint8_t> bytes = in.Bytes(static_cast<size_t>(size));
  std::memcpy(pixels->data(), bytes.data(), bytes.size());
  // Pixels the input did not fill follow a pattern, so images are not blank.
  for (size_t i = bytes.size(); i < pixels->size(); ++i) (*pixels)[i] = static_cast<uint8_t>(i * 29);
  return true;
}

double ReadPlacementValue(ByteReader& in) {
  switch (in.Below(16)) {
    case 0: return 0.0;
    case 1: return std::numeric_limits<double>::quiet_NaN();
    case 2: return std::numeric_limits<double>::infinity();
    case 3: return -1e300;
    case 4: return static_cast<double>(in.Interesting());
    default: return static_cast<double>(static_cast<int16_t>(in.U16())) / 16.0;
  }
}

// The host's picture for the raster-image callback, as the host converts it.
class FuzzImage final : public ConvertedImage {
 public:
  int32_t Columns() override { return m_columns; }
  int32_t Rows() override { return m_rows; }
  const void* Pixels() override { return m_hasPixels ? m_pixels.data() : nullptr; }
  void Placement(double* origin, double* columnStep, double* rowStep) override {
    std::memcpy(origin, m_place, 2 * sizeof(double));
    std::memcpy(columnStep, m_place + 2, 2 * sizeof(double));
    std::memcpy(rowStep, m_place + 4, 2 * sizeof(double));
  }
  void Header(void* buffer1068) override { std::memcpy(buffer1068, m_header, sizeof m_header); }

  uint8_t m_header[1068] = {};
  std::vector<uint8_t> m_pixels;
  bool m_hasPixels = false;
  int32_t m_columns = 0, m_rows = 0;
  double m_place[6] = {};
};

class FuzzImageSource final : public ImageSource {
 public:
  ConvertedImage* Convert(int32_t, double, double, double, uint32_t, int32_t) override {
    return m_converted ? &m_image : nullptr;
  }
  FuzzImage m_image;
  bool m_converted = true;
};

void ReadRasterImage(ByteReader& in, FuzzImageSource& source) {
  source.m_converted = in.Below(16) != 0;
  BITMAPINFOHEADER header = ReadBitmapHeader(in);
  if (in.Below(4) != 0) header.biBitCount = in.Bool() ? 32 : 1;
  if (in.Below(4) != 0) header.biCompression = BI_RGB;
  std::memcpy(source.m_image.m_header, &header, sizeof header);
  std::span<const uint8_t> table = in.Bytes(8);
  std::memcpy(source.m_image.m_header + sizeof header, table.data(), table.size());
  source.m_image.m_hasPixels = PixelBlock(in, header, &source.m_image.m_pixels) && in.Below(16) != 0;
  const int32_t rows = Magnitude(header.biHeight);
  source.m_image.m_columns = in.Below(8) == 0 ? in.Interesting() : header.biWidth;
  source.m_image.m_rows = in.Below(8) == 0 ? in.Interesting() : rows;
  double* p = source.m_image.m_place;
  p[0] = in.Below(4) == 0 ? ReadPlacementValue(in) : Coordinate(in);
  p[1] = in.Below(4) == 0 ? ReadPlacementValue(in) : Coordinate(in);
  p[2] = in.Below(4) == 0 ? ReadPlacementValue(in) : 1.0 + in.Below(8);
  p[3] = in.Below(8) == 0 ? ReadPlacementValue(in) : 0.0;
  p[4] = in.Below(8) == 0 ? ReadPlacementValue(in) : 0.0;
  p[5] = in.Below(4) == 0 ? ReadPlacementValue(in) : 1.0 + in.Below(8);
}

// A metafile for callback 40: the input's next bytes as the file, played
// into a destination of modest size.
void PlayMetafile(ByteReader& in, HostDevice& device) {
  const size_t length = in.U16();
  std::span<const uint8_t> bytes = in.Bytes(length);
  HENHMETAFILE metafile = SetEnhMetaFileBits(static_cast<uint32_t>(bytes.size()), bytes.data());
  const RECT rect{Coordinate(in), Coordinate(in), 0, 0};
  auto offset = [](int32_t v, int64_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(v + d, INT32_MIN, INT32_MAX));
  };
  const RECT destination{rect.left, rect.top, offset(rect.left, int64_t{in.Below(300)} - 20),
                         offset(rect.top, int64_t{in.Below(300)} - 20)};
  double xform[6] = {1, 0, 0, 1, 0, 0};
  const bool withXform = in.Bool();
  if (withXform) {
    for (double& v : xform) v = in.Below(4) == 0 ? ReadPlacementValue(in) : static_cast<int8_t>(in.U8()) / 32.0;
  }
  callback::Get<callback::PlayMetafile>(&device, callback::kPlayMetafile)(
      &device, metafile, withXform ? xform : nullptr, in.Below(8) == 0 ? nullptr : &destination);
  if (metafile) DeleteEnhMetaFile(metafile);
}

void CheckPage(const std::string& page, bool started) {
  // After a failed start the context keeps the host's stream, as it must;
  // a host that draws on anyway gets the pieces, and they make no page.
  if (!started) return;
  static constexpr std::string_view kFirst = "%!PS-Adobe-2.0 EPSF-1.2\r\n";
  static constexpr std::string_view kLast = "rezeridov restore\r\n%%EOF\r\n";
  FUZZ_CHECK(page.compare(0, kFirst.size(), kFirst) == 0, "the page does not start with the EPS header");
  FUZZ_CHECK(page.size() >= kLast.size() && page.compare(page.size() - kLast.size(), kLast.size(), kLast) == 0,
             "the page does not end with the trailer");
  FUZZ_CHECK(page.find("%%EOF") == page.size() - 7, "text after the end of the file");
  size_t lineStart = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    const auto c = static_cast<unsigned char>(page[i]);
    if (c == '\n') lineStart = i + 1;
    const bool lineEnd = c == '\r' ? i + 1 < page.size() && page[i + 1] == '\n'
                                   : c == '\n' && i > 0 && page[i - 1] == '\r';
    // The title comment carries the file name as UTF-8; all else is ASCII.
    const bool title = c >= 0x80 && page.compare(lineStart, 9, "%%Title: ") == 0;
    FUZZ_CHECK(lineEnd || title || c == '\t' || (c >= 0x20 && c < 0x7F), "byte 0x%02X at offset %zu is not page text",
               c, i);
  }
}

}  // namespace

PlotResult RunCallSequence(std::span<const uint8_t> input) {
  ByteReader in(input);
  PlotResult result;
  const uint8_t style = in.U8();
  CEPSDriver driver(SettingsFile(), (style & 1) ? u"EPSPlain" : u"EPS");

  // The settings, as the properties dialog or the host may have left them.
  if (style & 2) {
    // A whole record from the host, through the settings slot.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kSettingsSize);
    FUZZ_CHECK(block != nullptr, "no global memory");
    if (auto* bytes = static_cast<uint8_t*>(GlobalLock(block))) {
      std::memcpy(bytes, &driver.m_devMode, kSettingsSize);
      std::span<const uint8_t> record = in.Bytes(kSettingsSize);
      for (size_t i = 0; i < record.size(); ++i)
        if ((i % 7) == 0 && i != offsetof(DEVMODEW, dmDriverExtra)) bytes[i] = record[i];
      GlobalUnlock(block);
    }
    driver.SetDevMode(block);
    GlobalFree(block);
  }
  DriverSettings& s = driver.m_devMode;
  static constexpr int16_t kDpi[] = {0, 1, 72, 96, 300, 300, 600, 1200, 5000, -300};
  s.devMode.dmPrintQuality = kDpi[in.Below(std::size(kDpi))];
  switch (in.Below(4)) {
    case 0: s.backgroundColor = 0xFFFFFFFF; break;
    case 1: s.backgroundColor = in.U32(); break;
    default: break;
  }
  if (in.Below(4) == 0) {
    s.devMode.dmPaperSize = 0;
    driver.SetPageParameters(u"Fuzz", in.Interesting(), in.Interesting(), in.U8(), in.U8(), in.U8(), in.U8(), 0);
  } else if (in.Below(4) == 0) {
    s.devMode.dmPaperSize = static_cast<int16_t>(in.Below(70));
    s.devMode.dmOrientation = in.Bool() ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  }
  if (in.Below(8) == 0) {
    s.paperWidth = in.Interesting();
    s.paperHeight = in.Interesting();
    s.marginLeft = in.Interesting();
    s.marginTop = in.Interesting();
  }

  HostDevice device{};
  device.driver = &driver;
  const char16_t deviceOutput[] = u"device-output";
  device.outputName = deviceOutput;
  FUZZ_CHECK(driver.AttachDevice(&device) == 1, "attach failed");
  fixtures::RecordingStream stream;
  HostDevice* page = &device;

  // The page starts as the host starts it: capabilities, then the output file.
  callback::Get<callback::DeviceCaps>(&device, callback::kDeviceCaps)(&device, static_cast<int32_t>(in.Below(128)));
  const char16_t* outputs[] = {u"plot", u"plot.eps", nullptr, u"\u00FCber\r\nshowpage"};
  HostDocument document{0, u"C:\\drawings\\Fuzz.dwg", outputs[in.Below(std::size(outputs))]};
  if (in.Below(16) == 0) stream.SetOpenResult(0);
  const int32_t started =
      callback::Get<callback::StartOutput>(&device, callback::kStartOutput)(&device, &document, &stream);
  result.started = started == 1;
  FUZZ_CHECK(result.started == (device.outputFlag == 1), "the output flag does not follow the result");

  std::vector<ClipList> clips;  // the host keeps its records alive while it draws
  while (!in.Empty() && result.calls < kMaxCalls) {
    ++result.calls;
    switch (static_cast<Op>(in.U8() % kOpCount)) {
      case kPen: {
        const PenRecord pen = ReadPen(in);
        callback::Get<callback::SelectPen>(&device, callback::kSelectPen)(&device, in.Below(32) ? &pen : nullptr);
        break;
      }
      case kBrush: {
        const BrushRecord brush{in.Below(8), in.U32(), in.U8()};
        callback::Get<callback::SelectBrush>(&device, callback::kSelectBrush)(&device,
                                                                               in.Below(32) ? &brush : nullptr);
        break;
      }
      case kPolyline:
      case kPolygon:
      case kBezier: {
        static constexpr int kSlots[] = {callback::kPolyline, callback::kPolygon, callback::kBezier};
        const int which = static_cast<int>(in.Below(3));
        const Points points = ReadPoints(in, 24);
        callback::Get<callback::Points>(&device, kSlots[which])(&device, points.data(), points.count);
        break;
      }
      case kBeginPath: callback::Get<callback::Context>(&device, callback::kBeginPath)(&device); break;
      case kEndPath: callback::Get<callback::Context>(&device, callback::kEndPath)(&device); break;
      case kFillPath:
        callback::Get<callback::Context>(&device, in.Bool() ? callback::kFillPath : callback::kFillPath30)(&device);
        break;
      case kFillMode: {
        const int32_t mode = in.Below(8) == 0 ? in.Interesting() : static_cast<int32_t>(1 + in.Below(2));
        callback::Get<callback::FillMode>(&device, callback::kSetFillMode)(&device, mode);
        break;
      }
      case kClip:
        clips.push_back(ReadClip(in));
        callback::Get<callback::SetClip>(&device, callback::kSetClip)(&device, clips.back().head());
        break;
      case kClipOff: callback::Get<callback::SetClip>(&device, callback::kSetClip)(&device, nullptr); break;
      case kStretch: {
        const BITMAPINFOHEADER header = ReadBitmapHeader(in);
        const UINT usage = in.Below(8) == 0 ? (in.Bool() ? DIB_PAL_COLORS : in.U8()) : DIB_RGB_COLORS;
        const std::vector<uint8_t> info = BitmapInfoBlock(in, header, usage);
        std::vector<uint8_t> pixels;
        if (!PixelBlock(in, header, &pixels)) break;
        static constexpr uint32_t kRops[] = {SRCCOPY, SRCCOPY, SRCAND, SRCPAINT, NOTSRCCOPY, WHITENESS};
        const uint32_t rop = in.Below(8) == 0 ? in.U32() : kRops[in.Below(std::size(kRops))];
        int32_t d[4] = {Coordinate(in), Coordinate(in), static_cast<int32_t>(in.Below(400)) - 50,
                        static_cast<int32_t>(in.Below(400)) - 50};
        int32_t src[4] = {0, 0, header.biWidth, Magnitude(header.biHeight)};
        if (in.Below(4) == 0)
          for (int32_t& v : src) v = in.Interesting() % 64;
        if (in.Below(16) == 0)
          for (int32_t& v : d) v = in.Interesting();
        callback::Get<callback::StretchBits>(&device, in.Bool() ? callback::kStretchDIBits
                                                                 : callback::kStretchDIBits46)(
            &device, d[0], d[1], d[2], d[3], src[0], src[1], src[2], src[3], pixels.data(),
            reinterpret_cast<const BITMAPINFO*>(info.data()), usage, rop);
        break;
      }
      case kRaster: {
        FuzzImageSource source;
        ReadRasterImage(in, source);
        callback::Get<callback::RasterImage>(&device, callback::kRasterImage)(&device, in.Below(32) ? &source
                                                                                                   : nullptr);
        break;
      }
      case kMetafile: PlayMetafile(in, device); break;
      case kCaps:
        callback::Get<callback::DeviceCaps>(&device, callback::kDeviceCaps)(&device, static_cast<int32_t>(in.Below(256)));
        break;
      case kOwner:
        callback::Get<callback::OwnerWindow>(&device, callback::kSetOwnerWindow)(&device, nullptr);
        break;
      case kNothingSlots:
        for (int slot : {callback::kNothing, callback::kReturnOne21, callback::kReturnOne22})
          FUZZ_CHECK(callback::Get<callback::Context>(&device, slot)(&device) == 1, "slot %d did not answer 1", slot);
        break;
      case kOpCount: break;
    }
  }
  callback::Get<callback::Page>(&device, callback::kEndPage)(&page);
  FUZZ_CHECK(stream.BadWrites() == 0, "the driver wrote with a null pointer or a negative count");
  result.page = stream.Text();
  driver.DetachDevice(&device);
  FUZZ_CHECK(device.context == nullptr, "detach left the output context");
  CheckPage(result.page, result.started);
  return result;
}

}  // namespace fuzz
