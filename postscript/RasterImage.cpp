// Raster image output (slot 51): the host's picture, converted by the host
// to a 32-bit or one-bit DIB, written as hexadecimal image data placed and
// scaled by the converted image's own placement.
//
// The header buffer, the pixel data and the placement come from the host.
// Nothing is written unless the text would be a complete image: with no
// stream, with a width or row count of 0, with sizes that do not fit 32-bit
// dots, or with less pixel data than the rows need, the callback writes
// nothing and answers 0. The host's pixel data is never modified: a one-bit
// image whose dark colour is entry 1 is inverted while it is encoded.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "driver/Boundary.h"
#include "driver/EPSDriver.h"
#include "postscript/Callbacks.h"
#include "postscript/Format.h"
#include "postscript/ImageText.h"
#include "postscript/OutputContext.h"
#include "postscript/Pictures.h"
#include "postscript/PixelText.h"

namespace {

constexpr size_t kHeaderBufferBytes = 1068;

}  // namespace

int32_t EpsRasterImage(HostDevice* device, ImageSource* source) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    const DeviceParts parts = PartsOf(device);
    CEPSDriver* driver = parts.driver;
    OutputContext* context = parts.context;
    if (source == nullptr || device == nullptr) return 0;
    if (driver == nullptr || context == nullptr || context->stream == nullptr) return 0;
    EndPendingStroke(context);

    ConvertedImage* image = source->Convert(-2, 50.0, 50.0, 0.0, 0x00FFFFFF, 0);
    if (image == nullptr) return 0;
    alignas(8) uint8_t header[kHeaderBufferBytes] = {};
    image->Header(header);
    const void* pixels = image->Pixels();
    if (pixels == nullptr) return 0;

    double origin[2] = {}, columnStep[2] = {}, rowStep[2] = {};
    image->Placement(origin, columnStep, rowStep);
    int32_t x0 = 0, y0 = 0, w = 0, h = 0;
    bool placed = ps::RoundToInt32(origin[0], &x0) && ps::RoundToInt32(origin[1], &y0) &&
                  ps::RoundToInt32(image->Columns() * columnStep[0], &w) &&
                  ps::RoundToInt32(image->Rows() * rowStep[1], &h);

    BITMAPINFOHEADER info;
    std::memcpy(&info, header, sizeof info);
    if (info.biBitCount != 32 && info.biBitCount != 1) return 1;
    const int64_t width = info.biWidth;
    const int64_t rows = std::llabs(int64_t{info.biHeight});
    if (!placed || width <= 0 || rows <= 0) return 0;
    const int32_t size = HT_GetDIBPixelSize(&info);
    if (size <= 0) return 0;
    std::span<const uint8_t> data(static_cast<const uint8_t*>(pixels), static_cast<size_t>(size));

    const double dpi = driver->Dpi();
    ps::ImagePlacement placement;
    placement.sx = static_cast<float>(static_cast<double>(w) / static_cast<double>(width) * 72.0 / dpi);
    placement.sy = static_cast<float>(static_cast<double>(h) / static_cast<double>(rows) * 72.0 / dpi);
    placement.rows = rows;
    placement.columns = width;

    if (info.biBitCount == 32) {
      // Exactly the pixels the image reads: more would run on as PostScript.
      const uint64_t need = static_cast<uint64_t>(width) * static_cast<uint64_t>(rows) * 4;
      if (need > data.size()) return 0;
      std::string_view text = ps::ColourPixelText(data.first(static_cast<size_t>(need)), &context->pixelText);
      driver->DeviceToPoints({x0, y0}, &placement.origin.x, &placement.origin.y);
      ps::WriteColourImage(*context, placement, text);
      return 1;
    }

    // One bit per pixel: the darker colour is always the 1 bits, in its ink.
    RGBQUAD entry0, entry1;
    std::memcpy(&entry0, header + 40, sizeof entry0);
    std::memcpy(&entry1, header + 44, sizeof entry1);
    const bool invert = ps::Brightness(entry0) < ps::Brightness(entry1);
    const RGBQUAD& ink = invert ? entry0 : entry1;
    std::string_view text;
    if (width > INT32_MAX || rows > INT32_MAX ||
        !ps::MonoPixelText(data, static_cast<int32_t>(width), static_cast<int32_t>(rows), invert,
                           &context->pixelText, &text)) {
      return 0;
    }
    const int64_t right = int64_t{x0} + w, bottom = int64_t{y0} + h;
    if (!ps::Fits(right) || !ps::Fits(bottom)) return 0;
    ps::Piece inkText;
    inkText.Fixed2(ink.rgbRed / 255.0).Char(' ').Fixed2(ink.rgbGreen / 255.0).Char(' ').Fixed2(ink.rgbBlue / 255.0);
    ps::WriteMonoImageOver(*context, *driver, {x0, y0}, {static_cast<int32_t>(right), static_cast<int32_t>(bottom)},
                           inkText.View(), placement, text);
    return 1;
  });
}
