// What a renderer needs of a memory device context to draw into it itself
// (the metafile player draws through cairo): the selected bitmap's pixel
// memory, the context's logical-to-device transform and its clip.
//
// Contracts:
// - The pointers handed out stay valid while the bitmap stays selected and
//   alive; they are plain memory in the bitmap's own row order.
// - Device space is GDI's: pixels, origin at the top-left of the bitmap,
//   y down. A bottom-up bitmap keeps device row y at memory row
//   height - 1 - y; MemoryFromDevice gives the matrix that turns device
//   coordinates into the coordinates of a surface laid over the memory with
//   a positive stride.
// - Every function checks the handle: an unknown context gives false.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/win/WinTypes.h"

namespace gdi {

// An affine map, x' = m11·x + m21·y + dx, y' = m12·x + m22·y + dy: the
// member order of XFORM, and of cairo_matrix_t (xx, yx, xy, yy, x0, y0), so
// it can be copied into either as it stands.
struct Affine {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

  // this first, then next.
  Affine Then(const Affine& n) const {
    return {m11 * n.m11 + m12 * n.m21, m11 * n.m12 + m12 * n.m22,
            m21 * n.m11 + m22 * n.m21, m21 * n.m12 + m22 * n.m22,
            dx * n.m11 + dy * n.m21 + n.dx, dx * n.m12 + dy * n.m22 + n.dy};
  }
  // False when singular.
  bool Invert(Affine* inverse) const {
    double det = m11 * m22 - m12 * m21;
    if (det == 0 || !(det == det)) return false;
    double a = m22 / det, b = -m12 / det, c = -m21 / det, d = m11 / det;
    *inverse = {a, b, c, d, -(dx * a + dy * c), -(dx * b + dy * d)};
    return true;
  }
  void Apply(double x, double y, double* outX, double* outY) const {
    *outX = m11 * x + m21 * y + dx;
    *outY = m12 * x + m22 * y + dy;
  }
  bool IsAxisAligned() const { return m12 == 0 && m21 == 0; }
};

// The pixel memory of the bitmap selected into a device context.
struct PixelBuffer {
  uint8_t* pixels = nullptr;  // memory row 0
  int32_t width = 0;
  int32_t height = 0;         // rows, > 0
  int32_t stride = 0;         // bytes per memory row (4 · width at 32 bits)
  int32_t bitsPerPixel = 0;   // 32 for the metafile raster; 1, 4, 8, 16, 24 possible
  bool bottomUp = false;      // memory row 0 is the bottom row of the picture
  std::span<const RGBQUAD> colors;  // the colour table at 8 bits and fewer
};

// False when dc is unknown or holds only its 1 x 1 default bitmap.
VEX_EXPORT bool SelectedPixels(HDC dc, PixelBuffer* out);

// Logical units to device pixels: world transform (GM_ADVANCED only) then the
// page mapping.
VEX_EXPORT bool DeviceTransform(HDC dc, Affine* out);
// The page mapping alone (window to viewport).
VEX_EXPORT bool PageTransform(HDC dc, Affine* out);

// Device pixels to the pixel coordinates of a surface laid over the memory
// (row 0 of memory at the top): identity for top-down memory, a flip for
// bottom-up.
VEX_EXPORT Affine MemoryFromDevice(const PixelBuffer& buffer);

// The clip region in device pixels, as disjoint rectangles. False when there
// is no clip region (everything in the bitmap may be drawn); an empty region
// gives true and no rectangles.
VEX_EXPORT bool ClipRects(HDC dc, std::vector<RECT>* rects);

// The colour of the selected solid brush; false for the null brush.
VEX_EXPORT bool BrushColor(HDC dc, COLORREF* color);

// StretchDIBits with the sizes of the header and of the pixel data known
// (metafile records): nothing outside the two spans is read. Results as
// StretchDIBits.
VEX_EXPORT int32_t StretchDibChecked(HDC dc, int32_t xDest, int32_t yDest, int32_t destWidth,
                                     int32_t destHeight, int32_t xSrc, int32_t ySrc,
                                     int32_t srcWidth, int32_t srcHeight,
                                     std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                     UINT usage, DWORD rop);

}  // namespace gdi
