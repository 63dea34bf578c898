// Enhanced metafiles rendered off screen (slot 40).
//
// The host's metafile is played by the GDI layer into a 32-bit DIB section
// whose size follows the destination rectangle, scaled down so that the
// section holds at most 2^25 bits; the host's transform, then that scale,
// is the section context's world transform. The section's pixels are then
// written as one colour image that covers the destination rectangle on the
// page, so every record the player understands shows as it draws.
//
// The destination rectangle is in device dots; the host's transform takes
// the picture from there into the section (a host that draws at the
// rectangle's own place passes a translation by -left, -top). The whole
// section is filled with the background first.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "driver/Boundary.h"
#include "driver/EPSDriver.h"
#include "driver/Messages.h"
#include "platform/emf/Emf.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "postscript/Callbacks.h"
#include "postscript/ImageText.h"
#include "postscript/Metafile.h"
#include "postscript/OutputContext.h"
#include "postscript/Pictures.h"
#include "postscript/PixelText.h"
#include "resources/Resources.h"

namespace {

constexpr double kMaxRasterBits = 33554432.0;  // 2^25

}  // namespace

// The scale of the off-screen raster for a w x h rectangle at b bits per
// pixel: 1, or the largest that keeps it within 2^25 bits. The product is
// formed in floating point, where it cannot overflow.
double MetafileRasterScale(int64_t w, int64_t h, int32_t b) {
  double bits = static_cast<double>(w) * static_cast<double>(h) * static_cast<double>(b);
  if (bits > kMaxRasterBits) return std::sqrt(kMaxRasterBits / bits);
  return 1;
}

int32_t EpsPlayMetafile(HostDevice* device, HENHMETAFILE metafile, const double* xform6, const RECT* destination) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    const DeviceParts parts = PartsOf(device);
    CEPSDriver* driver = parts.driver;
    OutputContext* context = parts.context;
    if (context == nullptr) return 0;
    EndPendingStroke(context);
    if (driver == nullptr || destination == nullptr || xform6 == nullptr) return 0;

    // Differences of 32-bit coordinates, held in 64 bits where they fit.
    const int64_t w = int64_t{destination->right} - destination->left;
    const int64_t h = int64_t{destination->bottom} - destination->top;
    const int32_t b = EpsDeviceCaps(device, BITSPIXEL);
    const double r = MetafileRasterScale(w, h, b);

    // The 32-bit off-screen bitmap, trunc(r w) x trunc(r h), its memory zero.
    const double rw = std::trunc(r * static_cast<double>(w)), rh = std::trunc(r * static_cast<double>(h));
    ps::OffScreen off;
    void* memory = nullptr;
    if (rw >= 1 && rh >= 1 && rw <= INT32_MAX && rh <= INT32_MAX) {
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = static_cast<LONG>(rw);
      info.bmiHeader.biHeight = static_cast<LONG>(rh);
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      off.dc = CreateCompatibleDC(nullptr);
      if (off.dc) off.section = CreateDIBSection(off.dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
      if (off.section) off.previous = SelectObject(off.dc, off.section);
    }
    if (!off.dc || !off.section || !memory || !off.previous) {
      ui::AfxMessageBox(LoadMessage(IDS_BITMAP_FAILED), MB_OK);
      return 0;
    }
    const int32_t width = static_cast<int32_t>(rw), height = static_cast<int32_t>(rh);

    SetWindowExtEx(off.dc, 1, 1, nullptr);
    SetViewportExtEx(off.dc, 1, 1, nullptr);
    SetWindowOrgEx(off.dc, 0, 0, nullptr);
    SetViewportOrgEx(off.dc, 0, 0, nullptr);

    // The background under the picture, over the whole bitmap (0 reads as white).
    uint32_t background = driver->m_devMode.backgroundColor;
    if (background == 0) background = 0x00FFFFFF;
    off.brush = CreateSolidBrush(background & 0x00FFFFFF);
    const RECT all{0, 0, width, height};
    if (off.brush) FillRect(off.dc, &all, off.brush);

    // World transform: the host's transform first, then the raster scale.
    const int32_t oldGraphicsMode = SetGraphicsMode(off.dc, GM_ADVANCED);
    XFORM oldWorld{1, 0, 0, 1, 0, 0};
    GetWorldTransform(off.dc, &oldWorld);
    const XFORM scale{static_cast<float>(r), 0, 0, static_cast<float>(r), 0, 0};
    SetWorldTransform(off.dc, &scale);
    const XFORM host{static_cast<float>(xform6[0]), static_cast<float>(xform6[1]), static_cast<float>(xform6[2]),
                     static_cast<float>(xform6[3]), static_cast<float>(xform6[4]), static_cast<float>(xform6[5])};
    ModifyWorldTransform(off.dc, &host, MWT_LEFTMULTIPLY);
    const int32_t oldMapMode = SetMapMode(off.dc, MM_ANISOTROPIC);

    // What the player draws is not examined: a damaged metafile leaves what
    // it drew before the damage.
    const RECT rect = *destination;
    PlayEnhMetaFile(off.dc, metafile, &rect);

    SetWorldTransform(off.dc, &oldWorld);
    if (oldGraphicsMode != 0) SetGraphicsMode(off.dc, oldGraphicsMode);
    if (oldMapMode != 0) SetMapMode(off.dc, oldMapMode);

    // The pixels, top row first.
    BITMAP bm{};
    if (GetObjectW(off.section, sizeof bm, &bm) == 0 || bm.bmWidth <= 0 || bm.bmHeight <= 0) return 0;
    const size_t bytes = static_cast<size_t>(bm.bmWidthBytes) * static_cast<size_t>(bm.bmHeight);
    std::vector<uint8_t> pixels;
    try {
      pixels.resize(bytes);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    const LONG copied = GetBitmapBits(off.section, static_cast<LONG>(bytes), pixels.data());
    if (copied <= 0) return 0;
    pixels.resize(static_cast<size_t>(copied));

    const double dpi = driver->Dpi();
    ps::ImagePlacement placement;
    placement.sx = static_cast<float>(static_cast<double>(w) / bm.bmWidth * 72.0 / dpi);
    placement.sy = static_cast<float>(static_cast<double>(h) / bm.bmHeight * 72.0 / dpi);
    placement.rows = bm.bmHeight;
    placement.columns = bm.bmWidth;
    driver->DeviceToPoints({destination->left, destination->top}, &placement.origin.x, &placement.origin.y);
    ps::WriteColourImage(*context, placement, ps::ColourPixelText(pixels));
    return 1;
  });
}
