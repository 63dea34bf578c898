// The GDI bitmap layer, with the Windows names and calling forms the module
// and the metafile player use: device-independent bitmaps and bitmap
// sections, memory device contexts, mapping modes and world transforms,
// solid brushes, rectangular clip regions, and StretchDIBits with every
// ternary raster operation.
//
// Contracts:
// - Handles are opaque pointers to objects of this library. Every function
//   checks its handles against the live objects first: a null, stale or
//   foreign handle, or one of the wrong kind, makes the call fail (0 / null /
//   the documented error value); it is never dereferenced.
// - Objects are owned by the caller until DeleteObject / DeleteDC. A bitmap
//   or brush selected into a device context cannot be deleted (DeleteObject
//   returns 0) until it is selected out or the context is deleted. Stock
//   objects (GetStockObject) are never deleted; DeleteObject on them
//   succeeds and does nothing.
// - Coordinates are logical units of the device context; they pass through
//   the world transform (advanced graphics mode only) and the page mapping
//   (window and viewport) to device pixels, origin top-left, y down. Region
//   coordinates are device pixels.
// - A memory device context starts with MM_TEXT, origins (0, 0), extents
//   (1, 1), GM_COMPATIBLE, the identity world transform, BLACKONWHITE, the
//   white stock brush, no clip region and a 1 x 1 one-bit default bitmap.
// - A DIB section's pixels are the caller's to read and write between calls,
//   in the header's row order (bottom-up for a positive height), rows padded
//   to 4 bytes, until DeleteObject.
// - Pixel data passed without a size (StretchDIBits) is read exactly as far as
//   its header says and no further; callers that know the size use
//   gdi::StretchDibChecked (platform/gdi/DeviceContext.h).
// - Host thread only; nothing here is meant for concurrent use of one object.
#pragma once

#include <cstdint>

#include "platform/win/WinTypes.h"

// Object types of GetObjectType / GetCurrentObject.
constexpr UINT OBJ_PEN = 1;
constexpr UINT OBJ_BRUSH = 2;
constexpr UINT OBJ_DC = 3;
constexpr UINT OBJ_REGION = 8;
constexpr UINT OBJ_BITMAP = 7;
constexpr UINT OBJ_MEMDC = 10;

// Stock objects.
constexpr int32_t WHITE_BRUSH = 0;
constexpr int32_t LTGRAY_BRUSH = 1;
constexpr int32_t GRAY_BRUSH = 2;
constexpr int32_t DKGRAY_BRUSH = 3;
constexpr int32_t BLACK_BRUSH = 4;
constexpr int32_t NULL_BRUSH = 5;
constexpr int32_t HOLLOW_BRUSH = NULL_BRUSH;

// Region kinds (results of SelectClipRgn and friends).
constexpr int32_t RGN_ERROR = 0;
constexpr int32_t NULLREGION = 1;
constexpr int32_t SIMPLEREGION = 2;
constexpr int32_t COMPLEXREGION = 3;

// Result of StretchDIBits on failure.
constexpr int32_t GDI_ERROR = -1;

// A DIB section as GetObjectW describes it with sizeof(DIBSECTION).
struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  void* dshSection;
  DWORD dsOffset;
};
static_assert(sizeof(BITMAP) == 32);
static_assert(offsetof(DIBSECTION, dsBmih) == 32);
static_assert(offsetof(DIBSECTION, dsBitfields) == 72);
static_assert(offsetof(DIBSECTION, dshSection) == 88);

extern "C" {

// Device contexts. CreateCompatibleDC accepts null (the screen) or a memory
// device context; the new context is a memory device context.
VEX_EXPORT HDC CreateCompatibleDC(HDC dc);
VEX_EXPORT BOOL DeleteDC(HDC dc);
// BITSPIXEL, PLANES, HORZRES, VERTRES (the selected bitmap), LOGPIXELSX/Y (96),
// HORZSIZE, VERTSIZE (millimetres at 96 dpi); other indices 0.
VEX_EXPORT int32_t GetDeviceCaps(HDC dc, int32_t index);

// Objects. SelectObject takes bitmaps and brushes (regions: as
// SelectClipRgn) and returns the object it replaced, null on failure.
VEX_EXPORT HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
VEX_EXPORT BOOL DeleteObject(HGDIOBJ object);
VEX_EXPORT HGDIOBJ GetStockObject(int32_t index);
VEX_EXPORT HGDIOBJ GetCurrentObject(HDC dc, UINT type);
VEX_EXPORT DWORD GetObjectType(HGDIOBJ object);
// Bitmaps: BITMAP (size >= 32) or DIBSECTION (size >= sizeof(DIBSECTION));
// null output: the size needed. Result: bytes written, 0 on failure.
VEX_EXPORT int32_t GetObjectW(HGDIOBJ object, int32_t size, void* output);

// Bitmaps. CreateDIBSection supports 1, 4, 8, 16, 24 and 32 bits per pixel,
// BI_RGB and BI_BITFIELDS (16 and 32 bits); *bits receives the zeroed pixel
// memory. section and offset must be null / 0 (no file mappings here).
VEX_EXPORT HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                    void* section, DWORD offset);
// Copies up to size bytes of the bitmap's rows, the top row first, each row
// padded to 2 bytes; returns the bytes copied.
VEX_EXPORT LONG GetBitmapBits(HBITMAP bitmap, LONG size, void* bits);

// Brushes and filling.
VEX_EXPORT HBRUSH CreateSolidBrush(COLORREF color);
// Fills the logical rectangle (right and bottom excluded) with the brush,
// whatever brush the context has selected; result 1, 0 on failure.
VEX_EXPORT int32_t FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// A raster operation with the selected brush and no source (PATCOPY,
// PATINVERT, DSTINVERT, BLACKNESS, WHITENESS or any other code that ignores
// the source) over a logical rectangle.
VEX_EXPORT BOOL PatBlt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, DWORD rop);

// Page mapping. The extent functions act only in MM_ISOTROPIC and
// MM_ANISOTROPIC (elsewhere they succeed and change nothing); an extent of 0
// fails. Setting a fixed mode resets both extents to that mode's own.
VEX_EXPORT int32_t SetMapMode(HDC dc, int32_t mode);  // previous mode, 0 on failure
VEX_EXPORT int32_t GetMapMode(HDC dc);
VEX_EXPORT BOOL SetWindowExtEx(HDC dc, int32_t x, int32_t y, SIZE* previous);
VEX_EXPORT BOOL SetViewportExtEx(HDC dc, int32_t x, int32_t y, SIZE* previous);
VEX_EXPORT BOOL SetWindowOrgEx(HDC dc, int32_t x, int32_t y, POINT* previous);
VEX_EXPORT BOOL SetViewportOrgEx(HDC dc, int32_t x, int32_t y, POINT* previous);
VEX_EXPORT BOOL GetWindowExtEx(HDC dc, SIZE* extent);
VEX_EXPORT BOOL GetViewportExtEx(HDC dc, SIZE* extent);
VEX_EXPORT BOOL GetWindowOrgEx(HDC dc, POINT* origin);
VEX_EXPORT BOOL GetViewportOrgEx(HDC dc, POINT* origin);

// World transforms. SetWorldTransform and ModifyWorldTransform work only in
// GM_ADVANCED; GM_COMPATIBLE can only be set back while the world transform
// is the identity. ModifyWorldTransform: MWT_IDENTITY, MWT_LEFTMULTIPLY
// (xform × current: xform acts first), MWT_RIGHTMULTIPLY (current × xform).
VEX_EXPORT int32_t SetGraphicsMode(HDC dc, int32_t mode);  // previous mode, 0 on failure
VEX_EXPORT int32_t GetGraphicsMode(HDC dc);
VEX_EXPORT BOOL SetWorldTransform(HDC dc, const XFORM* xform);
VEX_EXPORT BOOL ModifyWorldTransform(HDC dc, const XFORM* xform, DWORD mode);
VEX_EXPORT BOOL GetWorldTransform(HDC dc, XFORM* xform);

// Stretching. HALFTONE averages the covered source area when shrinking,
// interpolates when enlarging and copies exactly at 1:1; the other modes
// take the nearest source pixel.
VEX_EXPORT int32_t SetStretchBltMode(HDC dc, int32_t mode);  // previous mode, 0 on failure
VEX_EXPORT int32_t GetStretchBltMode(HDC dc);
// Draws the source rectangle of the DIB (x, y from the bitmap's lower-left
// corner for a bottom-up DIB, as in Windows) into the logical destination
// rectangle with the raster operation, computed bitwise from the code's
// truth table over the selected brush (pattern), the source and the
// destination. A negative width or height on either side mirrors. Returns the
// number of source rows (|srcHeight|); 0 when nothing could be drawn (an
// unusable handle or header, an empty rectangle); GDI_ERROR for JPEG or PNG
// data, which this layer does not decode.
VEX_EXPORT int32_t StretchDIBits(HDC dc, int32_t xDest, int32_t yDest, int32_t destWidth,
                                 int32_t destHeight, int32_t xSrc, int32_t ySrc, int32_t srcWidth,
                                 int32_t srcHeight, const void* bits, const BITMAPINFO* info,
                                 UINT usage, DWORD rop);

// Clip regions: rectangles in device pixels. SelectClipRgn copies the region
// into the context; a null region removes the clip. Results are region kinds.
VEX_EXPORT HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
VEX_EXPORT HRGN CreateRectRgnIndirect(const RECT* rect);
VEX_EXPORT int32_t SelectClipRgn(HDC dc, HRGN region);

}  // extern "C"
