// Mapping modes, page mapping and world transforms of a device context.
#include <cmath>
#include <cstdlib>

#include "platform/gdi/GdiObjects.h"

namespace gdi {

// Keeps the coordinate state of a device context and turns it into affine transforms. The setters
// store mode, origins, extents and world matrix; Page() folds origins and extents into a scale and
// an offset each time a transform is asked for, so a change takes effect at once. Page() divides
// by the window extents, which is why the extent setters refuse 0. Order matters for callers: the
// mode comes first, because extents can be set only in the two scalable modes and the world
// transform only in GM_ADVANCED.
Affine Dc::Page() const {
  double sx = static_cast<double>(viewportExt.cx) / windowExt.cx;
  double sy = static_cast<double>(viewportExt.cy) / windowExt.cy;
  // This is viewportOrg + (logical - windowOrg) * scale, multiplied out. With MM_LOENGLISH and
  // both origins 0, sx is 0.96 and sy is -0.96, so logical (100, 100) becomes device (96, -96).
  return {sx, 0, 0, sy, viewportOrg.x - windowOrg.x * sx, viewportOrg.y - windowOrg.y * sy};
}

namespace {

Dc* FindDc(HDC dc) { return Find<Dc>(dc, Kind::Dc); }

bool Scalable(const Dc& dc) { return dc.mapMode == MM_ISOTROPIC || dc.mapMode == MM_ANISOTROPIC; }

// The extents of the fixed modes, in the ratio of logical units to pixels of
// a kLogPixels screen; y grows upwards in all metric modes.
void FixedExtents(Dc& dc, int32_t mode) {
  int32_t units = 1;  // logical units per inch
  switch (mode) {
    case MM_LOMETRIC: units = 254; break;
    case MM_HIMETRIC: units = 2540; break;
    case MM_LOENGLISH: units = 100; break;
    case MM_HIENGLISH: units = 1000; break;
    case MM_TWIPS: units = 1440; break;
    default: break;
  }
  if (mode == MM_TEXT) {
    dc.windowExt = {1, 1};
    dc.viewportExt = {1, 1};
  } else {
    dc.windowExt = {units, units};
    // The negative y extent turns the axis upwards. In MM_TWIPS 1440 units span 96 pixels, so 15
    // units make one pixel.
    dc.viewportExt = {kLogPixels, -kLogPixels};
  }
}

// Returns |magnitudeOf| * |times| / |over|, rounded to nearest, with the sign of signOf. over must
// not be 0. The largest product, 2^62, still fits in 64 bits.
int32_t ScaleMagnitude(int32_t magnitudeOf, int32_t times, int32_t over, int32_t signOf) {
  int64_t v = (std::llabs(int64_t{magnitudeOf}) * std::llabs(int64_t{times}) + std::llabs(int64_t{over}) / 2) /
              std::llabs(int64_t{over});
  // An extent of 0 would flatten the axis, and a zero scale cannot be inverted.
  if (v == 0) v = 1;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(signOf < 0 ? -v : v);
}

// MM_ISOTROPIC keeps one logical unit equally long on both axes: the axis
// with the larger scale is shrunk to the other's.
void FixIsotropic(Dc& dc) {
  // Only the viewport extent changes, and it keeps its sign, so the axis direction survives.
  // Window 100 x 100 with viewport 200 x 50 gives scales 2 and 0.5; cx becomes 50 * 100 / 100 =
  // 50. The shrunk value replaces the requested one, so later calls start from it.
  if (dc.mapMode != MM_ISOTROPIC) return;
  double xs = std::fabs(static_cast<double>(dc.viewportExt.cx) / dc.windowExt.cx);
  double ys = std::fabs(static_cast<double>(dc.viewportExt.cy) / dc.windowExt.cy);
  if (xs < ys) {
    dc.viewportExt.cy = ScaleMagnitude(dc.viewportExt.cx, dc.windowExt.cy, dc.windowExt.cx, dc.viewportExt.cy);
  } else if (ys < xs) {
    dc.viewportExt.cx = ScaleMagnitude(dc.viewportExt.cy, dc.windowExt.cx, dc.windowExt.cy, dc.viewportExt.cx);
  }
}

// The world transform is held as XFORM holds it, in single precision.
Affine FromXform(const XFORM& x) { return {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy}; }
// Rounding each product to float keeps the stored matrix equal to what GetWorldTransform can hand
// back.
Affine Single(const Affine& a) {
  auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  return {f(a.m11), f(a.m12), f(a.m21), f(a.m22), f(a.dx), f(a.dy)};
}
// Accepts only invertible transforms. A NaN or infinite matrix element makes the determinant
// non-finite too, so only the offsets, which do not enter it, need tests of their own.
bool Usable(const Affine& a) {
  double det = a.m11 * a.m22 - a.m12 * a.m21;
  return std::isfinite(det) && det != 0 && std::isfinite(a.dx) && std::isfinite(a.dy);
}

}  // namespace

// Gives a snapshot: later mapping changes do not reach the copy in out. On failure out is left
// untouched.
bool DeviceTransform(HDC dc, Affine* out) {
  return Guard<bool>(false, [&] {
    Dc* context = FindDc(dc);
    if (!context || !out) return false;
    *out = context->Device();
    return true;
  });
}

bool PageTransform(HDC dc, Affine* out) {
  return Guard<bool>(false, [&] {
    Dc* context = FindDc(dc);
    if (!context || !out) return false;
    *out = context->Page();
    return true;
  });
}

Affine MemoryFromDevice(const PixelBuffer& buffer) {
  if (!buffer.bottomUp) return {};
  // Flips y as height - y, on pixel edges rather than row numbers. With height 10, device row 0
  // covers 0 to 1 and lands on 9 to 10, which is memory row 9.
  return {1, 0, 0, -1, 0, static_cast<double>(buffer.height)};
}

}  // namespace gdi

using namespace gdi;

extern "C" {

int32_t SetMapMode(HDC dc, int32_t mode) {
  return Guard<int32_t>(0, [&]() -> int32_t {
    Dc* context = FindDc(dc);
    if (!context || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    int32_t previous = context->mapMode;
    // Setting the current mode again keeps the extents the caller has chosen.
    if (mode == previous) return previous;
    // Isotropic mode starts from the MM_LOMETRIC extents, while anisotropic mode inherits those of
    // the mode before it.
    if (mode == MM_ISOTROPIC) {
      FixedExtents(*context, MM_LOMETRIC);
    } else if (mode != MM_ANISOTROPIC) {
      FixedExtents(*context, mode);
    }
    // The mode must be stored first, because FixIsotropic looks at it.
    context->mapMode = mode;
    FixIsotropic(*context);
    return previous;
  });
}

int32_t GetMapMode(HDC dc) {
  return Guard<int32_t>(0, [&]() -> int32_t {
    Dc* context = FindDc(dc);
    return context ? context->mapMode : 0;
  });
}

BOOL SetWindowExtEx(HDC dc, int32_t x, int32_t y, SIZE* previous) {
  return Guard<BOOL>(0, [&]() -> BOOL {
    Dc* context = FindDc(dc);
    if (!context) return 0;
    // The old extent is reported even when the call then fails on a zero extent.
    if (previous) *previous = context->windowExt;
    // This test comes before the zero check, so in a fixed mode even a zero extent succeeds
    // without effect.
    if (!Scalable(*context)) return 1;
    if (x == 0 || y == 0) return 0;
    context->windowExt = {x, y};
    // In isotropic mode this can shrink the viewport extent as well.
    FixIsotropic(*context);
    return 1;
  });
}

BOOL SetViewportExtEx(HDC dc, int32_t x, int32_t y, SIZE* previous) {
  return Guard<BOOL>(0, [&]() -> BOOL {
    Dc* context = FindDc(dc);
    if (!context) return 0;
    if (previous) *previous = context->viewportExt;
    if (!Scalable(*context)) return 1;
    if (x == 0 || y == 0) return 0;
    context->viewportExt = {x, y};
    FixIsotropic(*context);
    return 1;
  });
}

BOOL SetWindowOrgEx(HDC dc, int32_t x, int32_t y, POINT* previous) {
  return Guard<BOOL>(0, [&]() -> BOOL {
    Dc* context = FindDc(dc);
    if (!context) return 0;
    if (previous) *previous = context->windowOrg;
    context->windowOrg = {x, y};
    return 1;
  });
}

BOOL SetViewportOrgEx(HDC dc, int32_t x, int32_t y, POINT* previous) {
  return Guard<BOOL>(0, [&]() -> BOOL {
    Dc* context = FindDc(dc);
    if (!context) return 0;
    if (previous) *previous = context->viewportOrg;
    context->viewportOrg = {x, y};
    return 1;
  });
}

BOOL GetWindowExtEx(HDC dc, SIZE* extent) {
  Dc* context = FindDc(dc);
  if (!context || !extent) return 0;
  *extent = context->windowExt;
  return 1;
}

BOOL GetViewportExtEx(HDC dc, SIZE* extent) {
  Dc* context = FindDc(dc);
  if (!context || !extent) return 0;
  *extent = context->viewportExt;
  return 1;
}

BOOL GetWindowOrgEx(HDC dc, POINT* origin) {
  Dc* context = FindDc(dc);
  if (!context || !origin) return 0;
  *origin = context->windowOrg;
  return 1;
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
  Dc* context = FindDc(dc);
  if (!context || !origin) return 0;
  *origin = context->viewportOrg;
  return 1;
}

int32_t SetGraphicsMode(HDC dc, int32_t mode) {
  return Guard<int32_t>(0, [&]() -> int32_t {
    Dc* context = FindDc(dc);
    if (!context || (mode != GM_COMPATIBLE && mode != GM_ADVANCED)) return 0;
    int32_t previous = context->graphicsMode;
    // Back to compatible only once the world transform is the identity again.
    if (mode == GM_COMPATIBLE && previous == GM_ADVANCED) {
      const Affine& w = context->world;
      // The comparison is exact. A transform undone by multiplying with its inverse can miss the
      // identity through rounding; MWT_IDENTITY restores it exactly.
      if (w.m11 != 1 || w.m12 != 0 || w.m21 != 0 || w.m22 != 1 || w.dx != 0 || w.dy != 0) return 0;
    }
    context->graphicsMode = mode;
    return previous;
  });
}

int32_t GetGraphicsMode(HDC dc) {
  Dc* context = FindDc(dc);
  return context ? context->graphicsMode : 0;
}

BOOL SetWorldTransform(HDC dc, const XFORM* xform) {
  return Guard<BOOL>(0, [&]() -> BOOL {
    Dc* context = FindDc(dc);
    if (!context || !xform || context->graphicsMode != GM_ADVANCED) return 0;
    Affine a = FromXform(*xform);
    // A refused transform leaves the current one in force.
    if (!Usable(a)) return 0;
    context->world = a;
    return 1;
  });
}

BOOL ModifyWorldTransform(HDC dc, const XFORM* xform, DWORD mode) {
  return Guard<BOOL>(0, [&]() -> BOOL {
    Dc* context = FindDc(dc);
    if (!context || context->graphicsMode != GM_ADVANCED) return 0;
    Affine result;
    switch (mode) {
      case MWT_IDENTITY: break;
      case MWT_LEFTMULTIPLY:
        if (!xform) return 0;
        // With a current shift of 10 and an xform that doubles, x = 1 gives 1 * 2 + 10 = 12 here,
        // but (1 + 10) * 2 = 22 in the right multiply below.
        result = Single(FromXform(*xform).Then(context->world));
        break;
      case MWT_RIGHTMULTIPLY:
        if (!xform) return 0;
        result = Single(context->world.Then(FromXform(*xform)));
        break;
      default: return 0;
    }
    if (!Usable(result)) return 0;
    context->world = result;
    return 1;
  });
}

BOOL GetWorldTransform(HDC dc, XFORM* xform) {
  Dc* context = FindDc(dc);
  if (!context || !xform) return 0;
  // Works in both graphics modes. The casts lose nothing, as the stored values are already of
  // float precision.
  const Affine& w = context->world;
  *xform = XFORM{static_cast<float>(w.m11), static_cast<float>(w.m12), static_cast<float>(w.m21),
                 static_cast<float>(w.m22), static_cast<float>(w.dx),  static_cast<float>(w.dy)};
  return 1;
}

int32_t SetStretchBltMode(HDC dc, int32_t mode) {
  return Guard<int32_t>(0, [&]() -> int32_t {
    Dc* context = FindDc(dc);
    if (!context || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    int32_t previous = context->stretchMode;
    context->stretchMode = mode;
    return previous;
  });
}

int32_t GetStretchBltMode(HDC dc) {
  Dc* context = FindDc(dc);
  return context ? context->stretchMode : 0;
}

}  // extern "C"
