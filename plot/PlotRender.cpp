#include "plot/PlotRender.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>

#include "platform/emf/Player.h"
#include "platform/emf/RasterOutput.h"
#include "host/OutputFile.h"
#include "platform/win/Paths.h"
#include "plot/PlotPage.h"

namespace plot {
namespace {

// A page larger than this is refused rather than half allocated.
constexpr double kMaxPagePixels = double{1 << 27};

uint32_t Rgb(uint32_t colorref) {
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

}  // namespace

RenderedPage RenderMetafile(HT_Driver* driver, const RenderRequest& request) {
  const std::unique_ptr<emf::Metafile> metafile = LoadDrawing(request.input, request.partial);
  const std::string input = ShownInput(request.input);
  if (!(request.dpi >= 1 && request.dpi <= 10000)) throw HostError("a resolution of 1 to 10000 pixels per inch, please");
  PageRequest pageRequest;
  pageRequest.kind = request.page;
  pageRequest.fit = request.fit;
  pageRequest.changes = request.changes;
  pageRequest.emfPlus = request.emfPlus;
  const PreparedPage prepared = PreparePage(driver, pageRequest, *metafile, u"", request.warning);
  const DriverSettings settings = CurrentSettings(driver);

  // The page as the plot file shows it: its bounding box is the paper in
  // whole points; the printable area sits the top margin above the box's
  // lower edge, and device dot (x, y) lies at (x, pageHeight - y) dots
  // from there (see the driver's page start).
  const double dpi = SettingsDpi(settings);
  const double boxWidth = std::trunc(settings.paperWidth * 72.0 / 254);
  const double boxHeight = std::trunc(settings.paperHeight * 72.0 / 254);
  const double pageHeightDots =
      static_cast<double>((settings.paperHeight - settings.marginBottom - settings.marginTop) * static_cast<int32_t>(dpi)) /
      254;
  const double tx = settings.marginLeft * 72.0 / 254, ty = settings.marginTop * 72.0 / 254;
  double resolution = request.dpi;
  const auto pixels = [&](double ppi) {
    return std::pair{static_cast<int32_t>(std::lround(boxWidth * ppi / 72)),
                     static_cast<int32_t>(std::lround(boxHeight * ppi / 72))};
  };
  RenderedPage out;
  std::tie(out.width, out.height) = pixels(resolution);
  if (out.width > 0 && out.height > 0 && double{1} * out.width * out.height > kMaxPagePixels) {
    // The pixels grow with the square of the resolution.
    const double fits =
        std::max(1.0, std::floor(resolution * std::sqrt(kMaxPagePixels / (double{1} * out.width * out.height))));
    if (!request.lowerToFit)
      throw HostError("a page of " + std::to_string(out.width) + " x " + std::to_string(out.height) +
                      " pixels is too large to render (at most " + std::to_string(static_cast<int64_t>(kMaxPagePixels)) +
                      " pixels); --dpi " + std::to_string(static_cast<int>(fits)) + " or less fits");
    resolution = fits;
    std::tie(out.width, out.height) = pixels(resolution);
    if (request.warning)
      request.warning(input + ": a page this large is drawn at " + std::to_string(static_cast<int>(resolution)) +
                      " pixels an inch, the most that fits " + std::to_string(static_cast<int64_t>(kMaxPagePixels)) +
                      " pixels");
  }
  if (out.width <= 0 || out.height <= 0 || double{1} * out.width * out.height > kMaxPagePixels)
    throw HostError("a page of " + std::to_string(out.width) + " x " + std::to_string(out.height) +
                    " pixels cannot be rendered; choose another resolution");
  const double r = resolution / 72;  // pixels a point
  const uint32_t background = settings.backgroundColor;
  const uint32_t paper = background == 0 || background == 0xFFFFFFFF ? 0x00FFFFFF : Rgb(background);
  out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), paper);

  // The drawing placed in device dots exactly as the plot places it, then
  // dots to pixels (pixel centres on integers).
  const Placement& placement = prepared.placement;
  if (placement.overflows && request.warning)
    request.warning(input + ": the drawing is larger than the printable area and is cut at its edges");
  const double scale = resolution / dpi;
  const double left = tx * r - 0.5, top = (boxHeight - ty - pageHeightDots * 72 / dpi) * r - 0.5;
  const emf::Matrix dotsToPixels{scale, 0, 0, scale, left, top};
  // The raster output loads the cairo library, which may be missing.
  std::unique_ptr<emf::RasterOutput> output;
  try {
    output = std::make_unique<emf::RasterOutput>(reinterpret_cast<uint8_t*>(out.pixels.data()), out.width, out.height,
                                                 out.width * 4, false);
  } catch (const std::exception& e) {
    throw HostError(input + ": cannot render it: " + e.what());
  }
  emf::RasterOutput& raster = *output;
  if (!raster.Ok()) throw HostError("cannot draw a page of " + std::to_string(out.width) + " x " + std::to_string(out.height) + " pixels");
  emf::PlayOptions options;
  options.toDevice = placement.toDevice.Then(dotsToPixels);
  options.emfPlus = request.emfPlus;
  if (request.emfPlus && request.warning) {
    const std::string why = PlusWarning(request.input, *metafile);
    if (!why.empty()) request.warning(why);
  }
  if (request.warning) options.warning = [&](const std::string& text) { request.warning(input + ": " + text); };
  // The page's area (the printable area, on a figure page only its part
  // inside the bounding box), its dots' pixel edges.
  const auto edge = [](double v) { return static_cast<LONG>(std::lround(v + 0.5)); };
  const RECT& area = prepared.area;
  options.clip = std::vector<RECT>{RECT{edge(left + area.left * scale), edge(top + area.top * scale),
                                        edge(left + area.right * scale), edge(top + area.bottom * scale)}};
  emf::PlayResult result;
  try {
    result = emf::Play(*metafile, raster, options);
  } catch (const std::exception& e) {
    throw HostError(input + ": the rendering stopped: " + e.what());
  }
  out.damage = Stopped(*metafile, result, input, request.partial, request.warning);
  for (uint32_t& p : out.pixels) p &= 0x00FFFFFF;
  return out;
}

RenderedPage RenderToPng(HT_Driver* driver, const RenderRequest& request) {
  RenderedPage page = RenderMetafile(driver, request);
  std::string error;
  if (!WritePng(request.output, page, &error, request.keepExisting)) throw HostError(error);
  return page;
}

namespace {

// For speed: zlib level 3 and rows as they are, libpng's own fast setting.
// Trying every row filter at level 6 took most of a 300 dpi render; these
// files are 1.6 to 1.8 times as large.
constexpr int kPngLevel = 3;

struct PngSink {
  int fd;
  int error = 0;  // errno of the first write that failed
};

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep bytes, png_size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  while (size > 0 && sink->error == 0) {
    const ssize_t n = ::write(sink->fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      sink->error = errno;
      break;
    }
    bytes += n;
    size -= static_cast<png_size_t>(n);
  }
}

void PngFlush(png_structp) {}

// The page as an RGB PNG, its rows made one at a time from the page: no
// copy of the picture. False with message set when libpng fails.
bool Encode(const RenderedPage& page, PngSink& sink, std::string& message) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, PngError, PngWarning);
  if (png == nullptr) {
    message = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> row(static_cast<size_t>(page.width) * 3);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    if (message.empty()) message = "out of memory";
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
  png_set_compression_level(png, kPngLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(page.width), static_cast<png_uint_32>(page.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  for (int32_t y = 0; y < page.height && sink.error == 0; ++y) {
    const uint32_t* from = page.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(page.width);
    for (int32_t x = 0; x < page.width; ++x) {
      row[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(from[x] >> 16);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(from[x] >> 8);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(from[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const RenderedPage& page, std::string* error, bool keepExisting) {
  // Compressed once, straight into the output as libpng makes it.
  host::OutputFile file;
  if (!file.Open(path, keepExisting)) {
    if (error) *error = file.Error();
    return false;
  }
  PngSink sink{file.Descriptor()};
  std::string message;
  if (!Encode(page, sink, message) || sink.error != 0) {
    if (error)
      *error = sink.error != 0 ? "cannot write " + host::ShownOutput(path) + ": " + std::strerror(sink.error) : message;
    return false;
  }
  if (!file.Commit()) {
    if (error) *error = file.Error();
    return false;
  }
  return true;
}

}  // namespace plot
