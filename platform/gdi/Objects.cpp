// The GDI bitmap layer: our own small version of the Windows graphics
// objects that the module needs to render pictures off screen.
//
// In: BITMAPINFO headers and pixel data from the host (bitmap requests) and
// from metafile records; drawing calls on memory device contexts.
// Out: pixels in DIB-section memory, in the header's row order, which the
// caller reads back and encodes.
//
// Objects live in one table per process (this shared library); a handle is
// an object's address, and nothing is done with a handle that the table does
// not hold, so stale or foreign handles fail instead of crashing. The
// device-context state (mapping, world transform, stretch mode, brush, clip)
// follows the Windows rules that the callers rely on; raster operations are
// computed bitwise over the pixels' own values (Raster.cpp). Input sizes are
// checked before anything is read (Dib.cpp). It never draws outside the
// selected bitmap and never throws across its C interface.
#include <algorithm>
#include <cstring>

#include "platform/gdi/DibInternal.h"
#include "platform/gdi/GdiObjects.h"

namespace gdi {

// Creates, selects, queries and deletes the objects, with the table as their sole owner. Each call
// turns its handle into an object through Find or FindAny and then works on the plain pointer. A
// context points at its bitmap and brush without owning them; the selections count protects them:
// SelectObject raises it for the new object and lowers it for the old, DeleteDC lowers both, and
// DeleteObject refuses while it is above 0. Regions are copied into the context and need no count.
// The mutex guards the map alone, so a found object must not be deleted while another call uses
// it.
Table& Table::Get() {
  static Table table;
  return table;
}

Table::Table() {
  // The position is the stock index, WHITE_BRUSH to BLACK_BRUSH. The sixth brush, NULL_BRUSH, has
  // no entry and is marked null instead.
  static constexpr COLORREF kStockColors[5] = {RGB(255, 255, 255), RGB(192, 192, 192),
                                               RGB(128, 128, 128), RGB(64, 64, 64), RGB(0, 0, 0)};
  for (int i = 0; i < 6; ++i) {
    auto brush = std::make_unique<Brush>();
    brush->stock = true;
    if (i < 5) brush->color = kStockColors[i];
    brush->null = i == NULL_BRUSH;
    m_stock[i] = brush.get();
    // std::move is only a cast here; ownership passes inside emplace, after brush.get() has been
    // evaluated.
    m_objects.emplace(brush.get(), std::move(brush));
  }
  auto bitmap = std::make_unique<Bitmap>();
  bitmap->stock = true;
  // This bitmap has a format but no memory, so code that touches pixels must test memory first, as
  // GetBitmapBits and SelectedPixels do.
  bitmap->isDefault = true;
  bitmap->format.width = 1;
  bitmap->format.height = 1;
  bitmap->format.bitCount = 1;
  bitmap->format.stride = 4;
  bitmap->format.colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  m_defaultBitmap = bitmap.get();
  m_objects.emplace(bitmap.get(), std::move(bitmap));
}

void* Table::Add(std::unique_ptr<Object> object) {
  std::lock_guard lock(m_mutex);
  // The address is taken before the move, which leaves object null.
  void* handle = object.get();
  m_objects.emplace(handle, std::move(object));
  return handle;
}

Object* Table::Find(const void* handle, Kind kind) {
  Object* object = FindAny(handle);
  // The kind check is what makes the static_cast in the Find template valid.
  return object && object->kind == kind ? object : nullptr;
}

Object* Table::FindAny(const void* handle) {
  if (!handle) return nullptr;
  try {
    std::lock_guard lock(m_mutex);
    auto it = m_objects.find(handle);
    return it == m_objects.end() ? nullptr : it->second.get();
  } catch (...) {
    // A failed lock looks like an unknown handle to the caller.
    return nullptr;
  }
}

// Erasing the entry destroys the object, so the pointer passed in is dead afterwards.
void Table::Remove(const Object* object) {
  std::lock_guard lock(m_mutex);
  m_objects.erase(object);
}

Object* Table::Stock(int index) { return index >= 0 && index < 6 ? m_stock[index] : nullptr; }

namespace {

Dc* FindDc(HDC dc) { return Find<Dc>(dc, Kind::Dc); }

void Release(Object* object) {
  // Stock objects are never counted, so they are skipped here just as SelectObject skips them when
  // counting up.
  if (object && !object->stock && object->selections > 0) --object->selections;
}

int32_t RegionKind(const pixman_region32_t& region) {
  int n = pixman_region32_n_rects(const_cast<pixman_region32_t*>(&region));
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Region coordinates are kept well inside pixman's 32-bit boxes.
int32_t ClampCoordinate(int64_t v) {
  constexpr int64_t kLimit = int64_t{1} << 30;
  return static_cast<int32_t>(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

int32_t SelectClip(Dc& dc, const Region* region) {
  if (!region) {
    // No clip differs from an empty clip: without hasClip drawing reaches the whole bitmap, while
    // an empty region with hasClip set lets nothing through.
    dc.hasClip = false;
    pixman_region32_clear(&dc.clip);
    return SIMPLEREGION;
  }
  // The context gets its own copy, so the caller may change or delete the region afterwards.
  if (!pixman_region32_copy(&dc.clip, const_cast<pixman_region32_t*>(&region->region))) return RGN_ERROR;
  dc.hasClip = true;
  return RegionKind(dc.clip);
}

}  // namespace gdi

using namespace gdi;

extern "C" {

HDC CreateCompatibleDC(HDC dc) {
  return Guard<HDC>(nullptr, [&]() -> HDC {
    // The given context is only checked; none of its state carries over to the new one.
    if (dc && !FindDc(dc)) return nullptr;
    auto created = std::make_unique<Dc>();
    // Bitmap and brush are set from the start and SelectObject only swaps them, so other functions
    // use both pointers without a null test.
    created->bitmap = Table::Get().DefaultBitmap();
    created->brush = static_cast<Brush*>(Table::Get().Stock(WHITE_BRUSH));
    return static_cast<HDC>(Table::Get().Add(std::move(created)));
  });
}

BOOL DeleteDC(HDC dc) {
  return Guard<BOOL>(0, [&]() -> BOOL {
    Dc* context = FindDc(dc);
    if (!context) return 0;
    // Both counts must drop before the context goes, or its bitmap and brush could never be
    // deleted.
    Release(context->bitmap);
    Release(context->brush);
    Table::Get().Remove(context);
    return 1;
  });
}

int32_t GetDeviceCaps(HDC dc, int32_t index) {
  return Guard<int32_t>(0, [&]() -> int32_t {
    Dc* context = FindDc(dc);
    if (!context) return 0;
    const DibFormat& f = context->bitmap->format;
    switch (index) {
      case BITSPIXEL: return f.bitCount;
      case PLANES: return 1;
      case HORZRES: return f.width;
      case VERTRES: return f.height;
      case LOGPIXELSX:
      case LOGPIXELSY: return kLogPixels;
      // One inch is 25.4 mm or 96 pixels, scaled by 10 to stay in integers: 960 pixels give 254
      // mm, and 100 pixels give 25400 / 960 = 26, rounded down. The LL keeps the product in 64
      // bits.
      case HORZSIZE: return static_cast<int32_t>(f.width * 254LL / (kLogPixels * 10));
      case VERTSIZE: return static_cast<int32_t>(f.height * 254LL / (kLogPixels * 10));
      default: return 0;
    }
  });
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  return Guard<HGDIOBJ>(nullptr, [&]() -> HGDIOBJ {
    Dc* context = FindDc(dc);
    Object* o = Table::Get().FindAny(object);
    if (!context || !o) return nullptr;
    switch (o->kind) {
      case Kind::Bitmap: {
        auto* bitmap = static_cast<Bitmap*>(o);
        Bitmap* old = context->bitmap;
        // This must come before the busy test, which would refuse a bitmap that this same context
        // holds.
        if (bitmap == old) return old;
        // A bitmap draws into one context at a time.
        if (!bitmap->stock && bitmap->selections > 0) return nullptr;
        // The old bitmap is released only after the refusal above, so a failed call leaves the
        // context as it was.
        Release(old);
        if (!bitmap->stock) ++bitmap->selections;
        context->bitmap = bitmap;
        return old;
      }
      case Kind::Brush: {
        auto* brush = static_cast<Brush*>(o);
        Brush* old = context->brush;
        if (brush == old) return old;
        Release(old);
        // Unlike a bitmap, a brush may be selected into several contexts at once; it can be
        // deleted when the last one lets go.
        if (!brush->stock) ++brush->selections;
        context->brush = brush;
        return old;
      }
      case Kind::Region: {
        int32_t kind = SelectClip(*context, static_cast<Region*>(o));
        // The result for a region is its kind, a small number in pointer form, and not the region
        // selected before.
        return kind == RGN_ERROR ? nullptr : reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(kind));
      }
      case Kind::Dc: return nullptr;
    }
    return nullptr;
  });
}

BOOL DeleteObject(HGDIOBJ object) {
  return Guard<BOOL>(0, [&]() -> BOOL {
    Object* o = Table::Get().FindAny(object);
    // Contexts must go through DeleteDC, which also releases what they have selected.
    if (!o || o->kind == Kind::Dc) return 0;
    if (o->stock) return 1;
    // Regions always pass this test, since SelectObject does not count them.
    if (o->selections > 0) return 0;
    Table::Get().Remove(o);
    return 1;
  });
}

HGDIOBJ GetStockObject(int32_t index) {
  return Guard<HGDIOBJ>(nullptr, [&]() -> HGDIOBJ { return Table::Get().Stock(index); });
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  return Guard<HGDIOBJ>(nullptr, [&]() -> HGDIOBJ {
    Dc* context = FindDc(dc);
    if (!context) return nullptr;
    if (type == OBJ_BITMAP) return context->bitmap;
    if (type == OBJ_BRUSH) return context->brush;
    return nullptr;
  });
}

DWORD GetObjectType(HGDIOBJ object) {
  return Guard<DWORD>(0, [&]() -> DWORD {
    Object* o = Table::Get().FindAny(object);
    if (!o) return 0;
    switch (o->kind) {
      case Kind::Bitmap: return OBJ_BITMAP;
      case Kind::Brush: return OBJ_BRUSH;
      case Kind::Region: return OBJ_REGION;
      case Kind::Dc: return OBJ_MEMDC;
    }
    return 0;
  });
}

int32_t GetObjectW(HGDIOBJ object, int32_t size, void* output) {
  return Guard<int32_t>(0, [&]() -> int32_t {
    auto* bitmap = Find<Bitmap>(object, Kind::Bitmap);
    if (!bitmap) return 0;
    const DibFormat& f = bitmap->format;
    bool section = !bitmap->isDefault;
    // The size argument is ignored when only the needed size is asked for.
    if (!output) return section ? int32_t{sizeof(DIBSECTION)} : int32_t{sizeof(BITMAP)};
    if (size < static_cast<int32_t>(sizeof(BITMAP))) return 0;
    BITMAP bm{};
    bm.bmType = 0;
    bm.bmWidth = f.width;
    bm.bmHeight = f.height;
    // The default bitmap reports its single pixel as a row padded to 2 bytes, not its format
    // stride of 4.
    bm.bmWidthBytes = section ? static_cast<LONG>(f.stride) : 2;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = f.bitCount;
    // This is the live pixel memory, not a copy, and it ends with the bitmap. For a bottom-up
    // bitmap it starts at the bottom row.
    bm.bmBits = bitmap->memory.get();
    // A buffer too small for DIBSECTION gets the plain BITMAP, so the caller must look at the
    // returned size to know which was written.
    if (!section || size < static_cast<int32_t>(sizeof(DIBSECTION))) {
      std::memcpy(output, &bm, sizeof bm);
      return sizeof bm;
    }
    DIBSECTION ds{};
    ds.dsBm = bm;
    ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
    ds.dsBmih.biWidth = f.width;
    // The format keeps a positive height and a flag; the header expresses top-down order as a
    // negative height.
    ds.dsBmih.biHeight = f.topDown ? -f.height : f.height;
    ds.dsBmih.biPlanes = 1;
    ds.dsBmih.biBitCount = f.bitCount;
    ds.dsBmih.biCompression = f.compression;
    ds.dsBmih.biSizeImage = static_cast<DWORD>(bitmap->size);
    ds.dsBmih.biClrUsed = static_cast<DWORD>(f.colors.size());
    if (f.compression == BI_BITFIELDS) {
      for (int i = 0; i < 3; ++i) ds.dsBitfields[i] = f.masks[i];
    }
    std::memcpy(output, &ds, sizeof ds);
    return sizeof ds;
  });
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section,
                         DWORD offset) {
  // Cleared ahead of every check, so each failure leaves the caller with null.
  if (bits) *bits = nullptr;
  return Guard<HBITMAP>(nullptr, [&]() -> HBITMAP {
    if (!info || section || offset != 0) return nullptr;
    if (dc && !FindDc(dc)) return nullptr;
    // info arrives without a length, so the size worked out here is what bounds the span that
    // ReadDibFormat gets.
    size_t infoSize = DibInfoSize(info, usage);
    if (infoSize == 0) return nullptr;
    auto bitmap = std::make_unique<Bitmap>();
    DibResult read = ReadDibFormat({reinterpret_cast<const uint8_t*>(info), infoSize}, usage, &bitmap->format);
    if (!read.ok) return nullptr;
    DWORD compression = bitmap->format.compression;
    // Other compressions are refused because a section needs plain rows that the caller can
    // address directly.
    if (compression != BI_RGB && compression != BI_BITFIELDS) return nullptr;
    // Rows are padded to 4 bytes: 3 pixels of 24 bits take 9 bytes, stored as 12, so a height of 2
    // needs 24.
    bitmap->size = bitmap->format.stride * static_cast<size_t>(bitmap->format.height);
    // calloc supplies the zeroed pixels and pairs with the free in FreeDeleter.
    bitmap->memory.reset(static_cast<uint8_t*>(std::calloc(bitmap->size, 1)));
    if (!bitmap->memory) return nullptr;
    // The pointer is read before the bitmap moves into the table; it is handed out only once Add
    // has succeeded.
    void* memory = bitmap->memory.get();
    HBITMAP handle = static_cast<HBITMAP>(Table::Get().Add(std::move(bitmap)));
    if (bits) *bits = memory;
    return handle;
  });
}

LONG GetBitmapBits(HBITMAP handle, LONG size, void* bits) {
  return Guard<LONG>(0, [&]() -> LONG {
    auto* bitmap = Find<Bitmap>(handle, Kind::Bitmap);
    if (!bitmap || !bitmap->memory || !bits || size <= 0) return 0;
    const DibFormat& f = bitmap->format;
    // Rounds up to 16-bit units, unlike the 4-byte DIB stride: 3 pixels of 24 bits are 72 bits,
    // (72 + 15) / 16 = 5 units, so 10 bytes instead of 12.
    size_t rowBytes = (static_cast<size_t>(f.width) * f.bitCount + 15) / 16 * 2;
    size_t room = static_cast<size_t>(size);
    size_t copied = 0;
    auto* out = static_cast<uint8_t*>(bits);
    for (int32_t y = 0; y < f.height && copied < room; ++y) {
      // The last row may be cut short. With 10-byte rows and size 25 the copies are 10, 10 and 5
      // bytes.
      size_t n = std::min(rowBytes, room - copied);
      std::memcpy(out + copied, bitmap->Row(y), n);
      copied += n;
    }
    return static_cast<LONG>(copied);
  });
}

HBRUSH CreateSolidBrush(COLORREF color) {
  return Guard<HBRUSH>(nullptr, [&]() -> HBRUSH {
    auto brush = std::make_unique<Brush>();
    // Only the three colour bytes are kept; the top byte is dropped.
    brush->color = color & 0x00FFFFFF;
    return static_cast<HBRUSH>(Table::Get().Add(std::move(brush)));
  });
}

HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return Guard<HRGN>(nullptr, [&]() -> HRGN {
    // The corners may come in either order.
    int32_t l = ClampCoordinate(std::min(left, right)), r = ClampCoordinate(std::max(left, right));
    int32_t t = ClampCoordinate(std::min(top, bottom)), b = ClampCoordinate(std::max(top, bottom));
    auto region = std::make_unique<Region>();
    // Equal edges, such as left and right both 5, still yield a valid handle, to an empty region
    // that clips everything away once selected.
    if (l < r && t < b) {
      pixman_region32_fini(&region->region);
      pixman_region32_init_rect(&region->region, l, t, static_cast<unsigned>(r - l), static_cast<unsigned>(b - t));
    }
    return static_cast<HRGN>(Table::Get().Add(std::move(region)));
  });
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) return nullptr;
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

int32_t SelectClipRgn(HDC dc, HRGN region) {
  return Guard<int32_t>(RGN_ERROR, [&]() -> int32_t {
    Dc* context = FindDc(dc);
    if (!context) return RGN_ERROR;
    if (!region) return SelectClip(*context, nullptr);
    auto* r = Find<Region>(region, Kind::Region);
    // A bad handle is an error and leaves the clip alone; only a null region removes it.
    if (!r) return RGN_ERROR;
    return SelectClip(*context, r);
  });
}

}  // extern "C"

namespace gdi {

bool SelectedPixels(HDC dc, PixelBuffer* out) {
  return Guard<bool>(false, [&] {
    Dc* context = FindDc(dc);
    // Fails while the default bitmap is selected, as it has no pixels to point at.
    if (!context || !out || !context->bitmap->memory) return false;
    const Bitmap& bm = *context->bitmap;
    *out = PixelBuffer{};
    // The pointer is borrowed from the selected bitmap and must not be used after that bitmap is
    // deleted.
    out->pixels = bm.memory.get();
    out->width = bm.format.width;
    out->height = bm.format.height;
    out->stride = static_cast<int32_t>(bm.format.stride);
    out->bitsPerPixel = bm.format.bitCount;
    // The stride stays positive for both row orders, so users of the buffer must look at this flag
    // to find a row.
    out->bottomUp = !bm.format.topDown;
    out->colors = bm.format.colors;
    return true;
  });
}

bool ClipRects(HDC dc, std::vector<RECT>* rects) {
  return Guard<bool>(false, [&] {
    Dc* context = FindDc(dc);
    // False also stands for no clip at all, whereas true with an empty list means that everything
    // is clipped away.
    if (!context || !context->hasClip) return false;
    if (rects) {
      rects->clear();
      int n = 0;
      const pixman_box32_t* boxes = pixman_region32_rectangles(&context->clip, &n);
      // The boxes belong to the context's clip, so they are copied out rather than exposed.
      for (int i = 0; i < n; ++i) rects->push_back(RECT{boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
    }
    return true;
  });
}

bool BrushColor(HDC dc, COLORREF* color) {
  return Guard<bool>(false, [&] {
    Dc* context = FindDc(dc);
    // A null brush paints nothing, so it has no colour to report and color stays untouched.
    if (!context || context->brush->null) return false;
    if (color) *color = context->brush->color;
    return true;
  });
}

}  // namespace gdi
