// The objects behind the GDI handles, and the table of live handles.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/RasterOps.h"

namespace gdi {

// Memory contexts stand in for a screen of this resolution (GetDeviceCaps
// and the metric mapping modes).
constexpr int32_t kLogPixels = 96;

enum class Kind { Bitmap, Brush, Region, Dc };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;
  int selections = 0;  // device contexts that have it selected
};

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  DibFormat format;  // width, height, row order, bit count, masks, colour table
  std::unique_ptr<uint8_t, FreeDeleter> memory;  // format.stride * format.height bytes
  size_t size = 0;
  bool isDefault = false;  // the 1 x 1 bitmap of a fresh memory context: no memory

  // Memory row of device (top-down) row y.
  uint8_t* Row(int32_t y) const {
    size_t row = static_cast<size_t>(format.topDown ? y : format.height - 1 - y);
    return memory.get() + row * format.stride;
  }
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  bool null = false;
  COLORREF color = 0;
};

struct Region : Object {
  Region() : Object(Kind::Region) { pixman_region32_init(&region); }
  ~Region() override { pixman_region32_fini(&region); }
  pixman_region32_t region;
};

struct Dc : Object {
  Dc() : Object(Kind::Dc) { pixman_region32_init(&clip); }
  ~Dc() override { pixman_region32_fini(&clip); }
  Bitmap* bitmap = nullptr;
  Brush* brush = nullptr;
  int32_t mapMode = MM_TEXT;
  POINT windowOrg{0, 0};
  POINT viewportOrg{0, 0};
  SIZE windowExt{1, 1};
  SIZE viewportExt{1, 1};
  int32_t graphicsMode = GM_COMPATIBLE;
  Affine world;  // kept from single-precision XFORM values
  int32_t stretchMode = BLACKONWHITE;
  bool hasClip = false;
  pixman_region32_t clip;  // device pixels, when hasClip

  Affine Page() const;
  Affine Device() const { return graphicsMode == GM_ADVANCED ? world.Then(Page()) : Page(); }
};

// The table of live objects. Handles are the objects' addresses, but only
// addresses found in the table are ever used as objects.
class Table {
 public:
  static Table& Get();
  void* Add(std::unique_ptr<Object> object);
  Object* Find(const void* handle, Kind kind);
  Object* FindAny(const void* handle);
  void Remove(const Object* object);
  Object* Stock(int index);  // brushes WHITE_BRUSH..NULL_BRUSH
  Bitmap* DefaultBitmap() { return m_defaultBitmap; }

 private:
  Table();
  std::mutex m_mutex;
  std::unordered_map<const void*, std::unique_ptr<Object>> m_objects;
  Object* m_stock[6] = {};
  Bitmap* m_defaultBitmap = nullptr;
};

template <typename T>
T* Find(const void* handle, Kind kind) {
  return static_cast<T*>(Table::Get().Find(handle, kind));
}

// Replaces the context's clip with a copy of region, or removes it (null).
int32_t SelectClip(Dc& dc, const Region* region);

// Converts a colour to the bitmap's own pixel value: the nearest colour-table
// index at 8 bits and fewer, the packed bits otherwise.
uint32_t NativeValue(const Bitmap& bitmap, uint32_t argb);
// All bits that make up one pixel.
uint32_t PixelMask(const Bitmap& bitmap);
uint32_t ReadNative(const Bitmap& bitmap, int32_t x, int32_t y);
void WriteNative(const Bitmap& bitmap, int32_t x, int32_t y, uint32_t value);

inline uint32_t ColorRefToArgb(COLORREF c) {
  return (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
}

// Calls body(x0, x1, y) for every span of device pixels in [x0, x1) x [y]
// that lies inside rect (device pixels, right and bottom excluded), the
// bitmap and the context's clip.
template <typename Body>
void ForEachSpan(const Dc& dc, int32_t left, int32_t top, int32_t right, int32_t bottom, Body&& body) {
  const Bitmap& bm = *dc.bitmap;
  left = left < 0 ? 0 : left;
  top = top < 0 ? 0 : top;
  right = right > bm.format.width ? bm.format.width : right;
  bottom = bottom > bm.format.height ? bm.format.height : bottom;
  if (left >= right || top >= bottom) return;
  if (!dc.hasClip) {
    for (int32_t y = top; y < bottom; ++y) body(left, right, y);
    return;
  }
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&dc.clip), &n);
  for (int i = 0; i < n; ++i) {
    int32_t l = boxes[i].x1 > left ? boxes[i].x1 : left;
    int32_t r = boxes[i].x2 < right ? boxes[i].x2 : right;
    int32_t t = boxes[i].y1 > top ? boxes[i].y1 : top;
    int32_t b = boxes[i].y2 < bottom ? boxes[i].y2 : bottom;
    if (l >= r) continue;
    for (int32_t y = t; y < b; ++y) body(l, r, y);
  }
}

// Runs an extern "C" body and turns any exception into the failure result.
template <typename Result, typename Body>
Result Guard(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace gdi
