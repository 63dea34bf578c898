#include "host/PlotRender.h"

#include <png.h>

#include <cmath>
#include <memory>

#include "platform/emf/Player.h"
#include "platform/emf/RasterOutput.h"
#include "platform/win/Paths.h"

namespace vex::host {
namespace {

// A page larger than this is refused rather than half allocated.
constexpr double kMaxPagePixels = double{1 << 27};

uint32_t Rgb(uint32_t colorref) {
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

}  // namespace

RenderedPage RenderMetafile(HT_Driver* driver, const RenderRequest& request) {
  std::unique_ptr<emf::Metafile> metafile;
  try {
    metafile = emf::Metafile::LoadFile(request.input);
  } catch (const std::exception& e) {
    throw HostError(request.input + ": " + e.what());
  }
  if (!(request.dpi >= 1 && request.dpi <= 10000)) throw HostError("a resolution of 1 to 10000 pixels per inch, please");
  const PageGeometry page = DriverPage(driver, request.changes, request.warning);
  if (page.width <= 0 || page.height <= 0 || page.dpiX <= 0 || page.dpiY <= 0)
    throw HostError("the driver's page has no printable area");
  const DriverSettings settings = CurrentSettings(driver);

  const double rx = request.dpi / page.dpiX, ry = request.dpi / page.dpiY;
  RenderedPage out;
  out.width = static_cast<int32_t>(std::lround(page.physicalWidth * rx));
  out.height = static_cast<int32_t>(std::lround(page.physicalHeight * ry));
  if (out.width <= 0 || out.height <= 0 || double{1} * out.width * out.height > kMaxPagePixels)
    throw HostError("a page of " + std::to_string(out.width) + " x " + std::to_string(out.height) +
                    " pixels is too large to render; lower the resolution");
  // The printable area where the driver puts it: its margins are the left
  // one and, from the top of the sheet, the bottom one (the page is moved up
  // by the top margin from the sheet's lower edge).
  const int32_t areaWidth = std::min(out.width, static_cast<int32_t>(std::lround(page.width * rx)));
  const int32_t areaHeight = std::min(out.height, static_cast<int32_t>(std::lround(page.height * ry)));
  const int32_t left = std::clamp(static_cast<int32_t>(std::lround(page.offsetX * rx)), 0, out.width - areaWidth);
  const int32_t top = std::clamp(
      static_cast<int32_t>(std::lround((page.physicalHeight - page.offsetY - page.height) * ry)), 0,
      out.height - areaHeight);

  const uint32_t background = settings.backgroundColor;
  const uint32_t paper = background == 0 || background == 0xFFFFFFFF ? 0x00FFFFFF : Rgb(background);
  out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height),
                    background == 0xFFFFFFFF ? 0x00FFFFFF : paper);

  const Placement placement =
      PlaceDrawing(metafile->header(), areaWidth, areaHeight, request.dpi, request.dpi, request.fit);
  if (placement.overflows && request.warning)
    request.warning(request.input + ": the drawing is larger than the printable area and is cut at its edges");
  auto* origin = reinterpret_cast<uint8_t*>(out.pixels.data() + static_cast<size_t>(top) * out.width + left);
  emf::RasterOutput raster(origin, areaWidth, areaHeight, out.width * 4, false);
  if (!raster.ok()) throw HostError("cannot draw a page of " + std::to_string(out.width) + " x " + std::to_string(out.height) + " pixels");
  emf::PlayOptions options;
  options.toDevice = placement.toDevice;
  options.clip = std::vector<RECT>{RECT{0, 0, areaWidth, areaHeight}};
  emf::PlayResult result;
  try {
    result = emf::Play(*metafile, raster, options);
  } catch (const std::exception& e) {
    throw HostError(request.input + ": the rendering stopped: " + e.what());
  }
  if (!result.ok) throw HostError(request.input + ": " + result.error);
  for (uint32_t& p : out.pixels) p &= 0x00FFFFFF;
  return out;
}

RenderedPage RenderToPng(HT_Driver* driver, const RenderRequest& request) {
  RenderedPage page = RenderMetafile(driver, request);
  std::string error;
  if (!WritePng(request.output, page, &error)) throw HostError("cannot write " + request.output + ": " + error);
  return page;
}

bool WritePng(const std::string& path, const RenderedPage& page, std::string* error) {
  std::vector<uint8_t> rgb(static_cast<size_t>(page.width) * static_cast<size_t>(page.height) * 3);
  for (size_t i = 0; i < page.pixels.size(); ++i) {
    rgb[i * 3] = static_cast<uint8_t>(page.pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(page.pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(page.pixels[i]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(page.width);
  image.height = static_cast<png_uint_32>(page.height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
    if (error) *error = image.message;
    return false;
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr)) {
    if (error) *error = image.message;
    return false;
  }
  bytes.resize(size);
  if (!win::WriteFileAtomically(path, bytes)) {
    if (error) *error = "the file cannot be written";
    return false;
  }
  return true;
}

}  // namespace vex::host
