// Device-independent bitmaps rendered off screen (slots 45 and 46).
//
// The host's bitmap request is drawn by the GDI layer into a DIB section of
// the source's own pixel size (one bit for one-bit sources, 32 bits for all
// others), with the destination mapped onto the whole section, so every
// raster operation, stretch mode and colour table behaves as the platform
// defines it. The section's pixels are then written as one image that covers
// the destination rectangle: the section's row order follows the sign of the
// destination height, so the first row written is the one at the
// destination's first corner, where the image text starts.
//
// Nothing is written unless the text would be a complete image: with no
// stream, a destination width or height of 0 (no scale), sizes that do not
// fit 32-bit dots, or a section that cannot be made, the callback writes
// nothing and answers 0.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "driver/Boundary.h"
#include "driver/EPSDriver.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"
#include "postscript/Callbacks.h"
#include "postscript/ImageText.h"
#include "postscript/OutputContext.h"
#include "postscript/Pictures.h"
#include "postscript/PixelText.h"

namespace {

using ps::Brightness;
using ps::Fits;

// The source's colour table as colours, as far as its header can be read:
// palette indices (DIB_PAL_COLORS) resolved, other header sizes found.
std::vector<RGBQUAD> SourceColours(const BITMAPINFO* info, uint32_t usage) {
  size_t size = gdi::DibInfoSize(info, usage);
  if (size == 0) return {};
  gdi::DibFormat format;
  if (!gdi::ReadDibFormat({reinterpret_cast<const uint8_t*>(info), size}, usage, &format).ok) return {};
  return format.colors;
}

}  // namespace

int32_t EpsStretchDIBits(HostDevice* device, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                         int32_t sy, int32_t sw, int32_t sh, const void* bits, const BITMAPINFO* info,
                         uint32_t usage, uint32_t rop) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    const DeviceParts parts = PartsOf(device);
    CEPSDriver* driver = parts.driver;
    OutputContext* context = parts.context;
    if (bits == nullptr || info == nullptr || context == nullptr) return 0;
    if (driver == nullptr || context->stream == nullptr) return 0;
    EndPendingStroke(context);
    if (dw == 0 || dh == 0) return 0;
    const int64_t right = int64_t{dx} + dw, bottom = int64_t{dy} + dh;
    const int64_t absW = std::llabs(int64_t{dw}), absH = std::llabs(int64_t{dh});
    if (!Fits(right) || !Fits(bottom) || !Fits(absW) || !Fits(absH)) return 0;

    // The header copy: one bit stays one bit, everything else becomes 32
    // bits; a top-down copy for a destination drawn downwards.
    const BITMAPINFOHEADER& source = info->bmiHeader;
    // Above 8 bits the count is the header's biClrUsed, up to 2^31 - 1, for a
    // table the host need not have handed over (nothing reads one there); no
    // section uses more than 256 entries, so no more are made.
    const int32_t sourceColours = HT_GetDIBColorCount(&source);
    const size_t n = static_cast<size_t>(std::clamp(sourceColours, 2, 256));
    std::vector<uint8_t> copy;
    try {
      copy.assign(sizeof(BITMAPINFOHEADER) + n * sizeof(RGBQUAD), 0);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    BITMAPINFOHEADER header = source;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biCompression = BI_RGB;
    header.biPlanes = 1;
    header.biBitCount = source.biBitCount == 1 ? 1 : 32;
    // Memory row 0 is the row at the destination's first edge (y), which the
    // image text places first: top-down for a destination drawn downwards,
    // bottom-up for one drawn upwards. For a bottom-up source this is the
    // source's height with its sign inverted, or kept; a top-down source
    // gets the same row orders, so it is not written upside down.
    if (source.biHeight == INT32_MIN) return 0;
    const int32_t rowsOfSource = source.biHeight < 0 ? -source.biHeight : source.biHeight;
    header.biHeight = dh >= 0 ? -rowsOfSource : rowsOfSource;
    std::memcpy(copy.data(), &header, sizeof header);
    std::vector<RGBQUAD> colours = SourceColours(info, usage);
    colours.resize(std::min(colours.size(), n));
    if (!colours.empty()) std::memcpy(copy.data() + sizeof header, colours.data(), colours.size() * sizeof(RGBQUAD));
    const auto* copyInfo = reinterpret_cast<const BITMAPINFO*>(copy.data());

    const int32_t pixelSize = HT_GetDIBPixelSize(&header);
    if (pixelSize <= 0) return 0;
    std::vector<uint8_t> pixels;
    try {
      pixels.resize(static_cast<size_t>(pixelSize));
    } catch (const std::bad_alloc&) {
      return 0;
    }

    ps::OffScreen off;
    off.dc = CreateCompatibleDC(nullptr);
    void* memory = nullptr;
    if (off.dc) off.section = CreateDIBSection(off.dc, copyInfo, DIB_RGB_COLORS, &memory, nullptr, 0);
    if (!off.dc || !off.section || !memory) return 0;
    off.previous = SelectObject(off.dc, off.section);
    const int32_t width = header.biWidth;
    const int32_t height = header.biHeight < 0 ? -header.biHeight : header.biHeight;

    // The destination rectangle maps onto the whole section.
    const int32_t oldMode = SetMapMode(off.dc, MM_ANISOTROPIC);
    SetWindowExtEx(off.dc, static_cast<int32_t>(absW), static_cast<int32_t>(absH), nullptr);
    SetViewportExtEx(off.dc, width, height, nullptr);
    SetViewportOrgEx(off.dc, 0, 0, nullptr);
    SetWindowOrgEx(off.dc, std::min(dx, static_cast<int32_t>(right)), std::min(dy, static_cast<int32_t>(bottom)),
                   nullptr);
    const RECT fill{std::min(dx, static_cast<int32_t>(right)), std::min(dy, static_cast<int32_t>(bottom)),
                    std::max(dx, static_cast<int32_t>(right)), std::max(dy, static_cast<int32_t>(bottom))};
    off.brush = CreateSolidBrush(0x00FFFFFF);
    FillRect(off.dc, &fill, off.brush);
    SetStretchBltMode(off.dc, HALFTONE);
    StretchDIBits(off.dc, dx, dy, dw, dh, sx, sy, sw, sh, bits, info, usage, rop);
    SelectClipRgn(off.dc, nullptr);
    SetMapMode(off.dc, oldMode);
    off.Deselect();
    BITMAP bm{};
    size_t sectionBytes = 0;
    if (GetObjectW(off.section, sizeof bm, &bm) != 0) {
      sectionBytes = static_cast<size_t>(bm.bmWidthBytes) * static_cast<size_t>(bm.bmHeight);
    }
    std::memcpy(pixels.data(), memory, std::min(sectionBytes, pixels.size()));

    const double dpi = driver->Dpi();
    ps::ImagePlacement placement;
    placement.sx = static_cast<float>(static_cast<double>(dw) / width * 72.0 / dpi);
    placement.sy = static_cast<float>(static_cast<double>(dh) / height * 72.0 / dpi);
    placement.rows = height;
    placement.columns = width;

    if (header.biBitCount == 32) {
      std::string_view text = ps::ColourPixelText(pixels, &context->pixelText);
      driver->DeviceToPoints({dx, dy}, &placement.origin.x, &placement.origin.y);
      ps::WriteColourImage(*context, placement, text);
      return 1;
    }

    const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(copy.data() + sizeof header);
    const bool invert = Brightness(table[0]) < Brightness(table[1]);
    std::string_view text;
    if (!ps::MonoPixelText(pixels, width, height, invert, &context->pixelText, &text)) return 0;
    ps::WriteMonoImageOver(*context, *driver, {dx, dy}, {static_cast<int32_t>(right), static_cast<int32_t>(bottom)},
                           "0 0 0", placement, text);
    return 1;
  });
}
