// A small writer of Enhanced Metafiles, record by record, from the
// format's documented record layouts: enough to make the sample drawing of
// examples/ and the large drawings of the benchmarks with our own code.
//
//   EmfWriter emf(250, 180, 10);  // 250 x 180 mm, 10 reference pixels a mm
//   uint32_t pen = emf.CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
//   emf.Select(pen);
//   emf.Polyline({{10, 10}, {200, 10}});
//   std::vector<uint8_t> bytes = emf.Finish();
//
// Coordinates are logical units as the mapping records in the file make
// them; the header's bounds cover the whole picture frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace emfwriter {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

// A device-independent bitmap as records carry it: its BITMAPINFO (header
// and colour table) and its pixel rows.
struct Dib {
  std::vector<uint8_t> info;
  std::vector<uint8_t> bits;
};

// A bitmap of width x height pixels, top row first in `pixels`: colour
// table indices for 1, 4 and 8 bits a pixel, 0x00RRGGBB for 24 and
// 0xAARRGGBB for 32. `colours` is the colour table: 0x00RRGGBB entries, or
// with palIndices the 16-bit palette indices of DIB_PAL_COLORS. Rows are
// stored bottom-up, as most writers store them.
inline Dib MakeDib(int32_t width, int32_t height, uint16_t bitCount, const std::vector<uint32_t>& colours,
                   const std::vector<uint32_t>& pixels, bool palIndices = false) {
  Dib dib;
  const uint32_t stride = ((static_cast<uint32_t>(width) * bitCount + 31) / 32) * 4;
  auto put = [](std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(dib.info, 40, 4), put(dib.info, static_cast<uint32_t>(width), 4), put(dib.info, static_cast<uint32_t>(height), 4);
  put(dib.info, 1, 2), put(dib.info, bitCount, 2), put(dib.info, 0, 4);
  put(dib.info, stride * static_cast<uint32_t>(height), 4);
  put(dib.info, 3780, 4), put(dib.info, 3780, 4);
  put(dib.info, static_cast<uint32_t>(colours.size()), 4), put(dib.info, 0, 4);
  for (uint32_t c : colours) put(dib.info, palIndices ? c : (c & 0x00FFFFFF), palIndices ? 2 : 4);
  while (dib.info.size() % 4 != 0) dib.info.push_back(0);
  dib.bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* line = dib.bits.data() + static_cast<size_t>(height - 1 - row) * stride;
    for (int32_t col = 0; col < width; ++col) {
      const uint32_t v = pixels[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)];
      if (bitCount >= 24) {
        for (int i = 0; i < bitCount / 8; ++i) line[col * (bitCount / 8) + i] = static_cast<uint8_t>(v >> (8 * i));
      } else {
        const int bit = col * bitCount;
        line[bit / 8] |= static_cast<uint8_t>((v & ((1u << bitCount) - 1)) << (8 - bitCount - bit % 8));
      }
    }
  }
  return dib;
}

inline constexpr uint32_t kStockWhiteBrush = 0x80000000u;
inline constexpr uint32_t kStockNullBrush = 0x80000005u;
inline constexpr uint32_t kStockBlackPen = 0x80000007u;
inline constexpr uint32_t kStockNullPen = 0x80000008u;

class EmfWriter {
 public:
  // The picture frame in millimetres and the reference device's pixels per
  // millimetre.
  EmfWriter(int32_t widthMm, int32_t heightMm, int32_t pixelsPerMm)
      : m_widthMm(widthMm), m_heightMm(heightMm), m_ppm(pixelsPerMm) {}

  // --- Objects: each returns its handle-table index. ---
  uint32_t CreatePen(uint32_t style, int32_t width, uint32_t colour) {
    const uint32_t index = NextHandle();
    Begin(38);
    U32(index);
    U32(style);
    I32(width);
    I32(0);
    U32(colour);
    End();
    return index;
  }
  // A geometric pen, with user dashes (PS_USERSTYLE) when dashes are given.
  uint32_t ExtCreatePen(uint32_t style, uint32_t width, uint32_t colour, const std::vector<uint32_t>& dashes = {}) {
    const uint32_t index = NextHandle();
    Begin(95);
    U32(index);
    U32(0), U32(0), U32(0), U32(0);  // no brush bitmap
    U32(style);
    U32(width);
    U32(0);  // BS_SOLID
    U32(colour);
    U32(0);  // hatch
    U32(static_cast<uint32_t>(dashes.size()));
    for (uint32_t d : dashes) U32(d);
    End();
    return index;
  }
  // A geometric pen painted with a brush: BS_HATCHED (hatch), or a pattern
  // (BS_DIBPATTERNPT, its bitmap carried by the record).
  uint32_t ExtCreatePen(uint32_t style, uint32_t width, uint32_t brushStyle, uint32_t colour, uint32_t hatch,
                        const Dib* pattern) {
    const uint32_t index = NextHandle();
    Begin(95);
    U32(index);
    BitmapFields(52, pattern);
    U32(style);
    U32(width);
    U32(brushStyle);
    U32(colour);
    U32(hatch);
    U32(0);
    BitmapData(pattern);
    End();
    return index;
  }
  uint32_t CreateBrush(uint32_t style, uint32_t colour, uint32_t hatch = 0) {
    const uint32_t index = NextHandle();
    Begin(39);
    U32(index);
    U32(style);
    U32(colour);
    U32(hatch);
    End();
    return index;
  }
  uint32_t CreateFont(int32_t height, int32_t weight, bool italic, std::u16string_view face, int32_t escapement = 0) {
    const uint32_t index = NextHandle();
    Begin(82);
    U32(index);
    I32(height);
    I32(0);
    I32(escapement);
    I32(escapement);
    I32(weight);
    Byte(italic ? 1 : 0), Byte(0), Byte(0), Byte(1);  // italic, underline, strike-out, DEFAULT_CHARSET
    Byte(0), Byte(0), Byte(4), Byte(0);               // precisions, ANTIALIASED_QUALITY, pitch
    for (size_t i = 0; i < 32; ++i) U16(i < face.size() ? face[i] : 0);
    End();
    return index;
  }
  // A font with every LOGFONT field the face choice reads.
  struct LogFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t weight = 400;
    bool italic = false;
    uint8_t charSet = 1;         // DEFAULT_CHARSET
    uint8_t pitchAndFamily = 0;  // DEFAULT_PITCH | FF_DONTCARE
    std::u16string_view face;
  };
  uint32_t CreateFont(const LogFont& font) {
    const uint32_t index = NextHandle();
    Begin(82);
    U32(index);
    I32(font.height);
    I32(font.width);
    I32(font.escapement);
    I32(font.escapement);
    I32(font.weight);
    Byte(font.italic ? 1 : 0), Byte(0), Byte(0), Byte(font.charSet);
    Byte(0), Byte(0), Byte(4), Byte(font.pitchAndFamily);
    for (size_t i = 0; i < 32; ++i) U16(i < font.face.size() ? font.face[i] : 0);
    End();
    return index;
  }
  // EMR_CREATEDIBPATTERNBRUSHPT (a colour pattern) and EMR_CREATEMONOBRUSH
  // (a one-bit pattern in the text and background colours); usage 0
  // DIB_RGB_COLORS, 1 DIB_PAL_COLORS.
  uint32_t CreateDibPatternBrush(const Dib& pattern, uint32_t usage) { return PatternBrush(94, pattern, usage); }
  uint32_t CreateMonoBrush(const Dib& pattern, uint32_t usage) { return PatternBrush(93, pattern, usage); }
  // A logical palette of COLORREFs.
  uint32_t CreatePalette(const std::vector<uint32_t>& colours) {
    const uint32_t index = NextHandle();
    Begin(49);
    U32(index);
    U16(0x300), U16(static_cast<uint16_t>(colours.size()));
    for (uint32_t c : colours) U32(c & 0x00FFFFFF);  // red, green, blue, flags
    End();
    return index;
  }
  void SelectPalette(uint32_t handle) { Simple(48, handle); }
  void Select(uint32_t handle) { Simple(37, handle); }
  void Delete(uint32_t handle) { Simple(40, handle); }

  // --- State. ---
  void SetMapMode(uint32_t mode) { Simple(17, mode); }
  void SetWindowExt(int32_t cx, int32_t cy) { Pair(9, cx, cy); }
  void SetWindowOrg(int32_t x, int32_t y) { Pair(10, x, y); }
  void SetViewportExt(int32_t cx, int32_t cy) { Pair(11, cx, cy); }
  void SetViewportOrg(int32_t x, int32_t y) { Pair(12, x, y); }
  void SetBkMode(uint32_t mode) { Simple(18, mode); }
  void SetPolyFillMode(uint32_t mode) { Simple(19, mode); }
  void SetTextAlign(uint32_t align) { Simple(22, align); }
  void SetRop2(uint32_t rop2) { Simple(20, rop2); }
  void SetStretchBltMode(uint32_t mode) { Simple(21, mode); }
  void SetBrushOrg(int32_t x, int32_t y) { Pair(13, x, y); }
  void SetArcDirection(uint32_t direction) { Simple(57, direction); }
  void SetMiterLimit(uint32_t limit) { Simple(58, limit); }
  void SetTextColor(uint32_t colour) { Simple(24, colour); }
  void SetBkColor(uint32_t colour) { Simple(25, colour); }
  void SaveDC() { Begin(33), End(); }
  void RestoreDC(int32_t relative = -1) { Simple(34, static_cast<uint32_t>(relative)); }
  // XFORM order: eM11, eM12, eM21, eM22, eDx, eDy.
  void SetWorldTransform(float m11, float m12, float m21, float m22, float dx, float dy) {
    Begin(35);
    F32(m11), F32(m12), F32(m21), F32(m22), F32(dx), F32(dy);
    End();
  }
  void IntersectClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) { Box(30, left, top, right, bottom); }

  // --- Drawing. ---
  void MoveTo(int32_t x, int32_t y) { Pair(27, x, y); }
  void LineTo(int32_t x, int32_t y) { Pair(54, x, y); }
  void Polyline(const std::vector<Point>& points) { Poly(4, points); }
  void Polygon(const std::vector<Point>& points) { Poly(3, points); }
  void PolyBezier(const std::vector<Point>& points) { Poly(2, points); }
  // From the current position on.
  void PolylineTo(const std::vector<Point>& points) { Poly(6, points); }
  void PolyBezierTo(const std::vector<Point>& points) { Poly(5, points); }
  // The 16-bit forms (PolyBezier16 85, Polygon16 86, Polyline16 87,
  // PolyBezierTo16 88, PolylineTo16 89).
  void Poly16(uint32_t type, const std::vector<Point>& points) {
    Begin(type);
    Bounds();
    U32(static_cast<uint32_t>(points.size()));
    for (const Point& p : points) U16(static_cast<uint16_t>(p.x)), U16(static_cast<uint16_t>(p.y));
    End();
  }
  void PolyPolygon(const std::vector<std::vector<Point>>& polygons) {
    Begin(8);
    Bounds();
    U32(static_cast<uint32_t>(polygons.size()));
    uint32_t total = 0;
    for (const auto& p : polygons) total += static_cast<uint32_t>(p.size());
    U32(total);
    for (const auto& p : polygons) U32(static_cast<uint32_t>(p.size()));
    for (const auto& p : polygons)
      for (const Point& q : p) I32(q.x), I32(q.y);
    End();
  }
  void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) { Box(43, left, top, right, bottom); }
  void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) { Box(42, left, top, right, bottom); }
  void RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cx, int32_t cy) {
    Begin(44);
    I32(left), I32(top), I32(right), I32(bottom), I32(cx), I32(cy);
    End();
  }
  // Arc (45), Chord (46) and Pie (47): a box and two points on the rays.
  void ArcLike(uint32_t type, int32_t left, int32_t top, int32_t right, int32_t bottom, Point start, Point end) {
    Begin(type);
    I32(left), I32(top), I32(right), I32(bottom), I32(start.x), I32(start.y), I32(end.x), I32(end.y);
    End();
  }
  void AngleArc(Point centre, uint32_t radius, float start, float sweep) {
    Begin(41);
    I32(centre.x), I32(centre.y), U32(radius), F32(start), F32(sweep);
    End();
  }
  void BeginPath() { Begin(59), End(); }
  void EndPath() { Begin(60), End(); }
  void CloseFigure() { Begin(61), End(); }
  void AbortPath() { Begin(68), End(); }
  void FlattenPath() { Begin(65), End(); }
  void WidenPath() { Begin(66), End(); }
  // RGN_AND 1, RGN_OR 2, RGN_XOR 3, RGN_DIFF 4, RGN_COPY 5.
  void SelectClipPath(uint32_t mode) { Simple(67, mode); }
  // PolyDraw: each point with its PT_* type (PT_MOVETO 6, PT_LINETO 2,
  // PT_BEZIERTO 4, | PT_CLOSEFIGURE 1).
  void PolyDraw(const std::vector<Point>& points, const std::vector<uint8_t>& types) {
    Begin(56);
    Bounds();
    U32(static_cast<uint32_t>(points.size()));
    for (const Point& p : points) I32(p.x), I32(p.y);
    for (uint8_t t : types) Byte(t);
    End();
  }
  void FillPath() { BoundsOnly(62); }
  void StrokeAndFillPath() { BoundsOnly(63); }
  void StrokePath() { BoundsOnly(64); }

  // ExtTextOutW at a reference point, no clipping rectangle; advances in
  // logical units when dx is given (one per UTF-16 unit).
  void TextOut(int32_t x, int32_t y, std::u16string_view text, const std::vector<int32_t>& dx = {}) {
    const uint32_t stringBytes = (static_cast<uint32_t>(text.size()) * 2 + 3) & ~3u;
    TextHeader(84, x, y, static_cast<uint32_t>(text.size()), dx.empty() ? 0 : 76 + stringBytes);
    for (char16_t c : text) U16(c);
    Pad();
    for (int32_t d : dx) I32(d);
    End();
  }
  // ExtTextOutA: 8-bit codes (symbol fonts keep their own codes), with
  // advances in logical units when dx is given.
  void TextOutA(int32_t x, int32_t y, std::string_view codes, const std::vector<int32_t>& dx = {}) {
    const uint32_t stringBytes = (static_cast<uint32_t>(codes.size()) + 3) & ~3u;
    TextHeader(83, x, y, static_cast<uint32_t>(codes.size()), dx.empty() ? 0 : 76 + stringBytes);
    for (char c : codes) Byte(static_cast<uint8_t>(c));
    Pad();
    for (int32_t d : dx) I32(d);
    End();
  }

  // StretchDIBits of a 24-bit picture (rgb: top row first, 3 bytes a pixel),
  // with a raster operation (SRCCOPY unless given).
  void StretchBitmap(int32_t x, int32_t y, int32_t width, int32_t height, int32_t columns, int32_t rows,
                     const std::vector<uint8_t>& rgb, uint32_t rop = 0x00CC0020) {
    const uint32_t stride = (static_cast<uint32_t>(columns) * 3 + 3) & ~3u;
    Begin(81);
    Bounds();
    I32(x), I32(y), I32(0), I32(0), I32(columns), I32(rows);
    U32(80), U32(40), U32(120), U32(stride * static_cast<uint32_t>(rows));
    U32(0);           // DIB_RGB_COLORS
    U32(rop);
    I32(width), I32(height);
    // BITMAPINFOHEADER, bottom-up.
    U32(40), I32(columns), I32(rows), U16(1), U16(24), U32(0), U32(stride * static_cast<uint32_t>(rows));
    I32(3780), I32(3780), U32(0), U32(0);
    for (int32_t row = rows - 1; row >= 0; --row) {
      for (int32_t col = 0; col < columns; ++col) {
        const size_t at = (static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(col)) * 3;
        Byte(rgb[at + 2]), Byte(rgb[at + 1]), Byte(rgb[at]);
      }
      for (uint32_t pad = static_cast<uint32_t>(columns) * 3; pad < stride; ++pad) Byte(0);
    }
    End();
  }

  // The blits, with a source bitmap or none (the brush alone). BitBlt (76)
  // copies the source at its size, StretchBlt (77) stretches (sw, sh) to
  // the destination; bkColour is the source context's background colour.
  struct Blit {
    int32_t x = 0, y = 0, width = 0, height = 0;  // destination, logical units
    int32_t sx = 0, sy = 0, sw = 0, sh = 0;        // source rectangle, bitmap pixels
    uint32_t rop = 0x00CC0020;                     // SRCCOPY; the rop4, the transparent colour or the BLENDFUNCTION
    const Dib* source = nullptr;
    uint32_t usage = 0;
    uint32_t bkColour = 0x00FFFFFF;
  };
  void BitBlt(const Blit& b) { BlitRecord(76, b, nullptr, 0, 0); }
  void StretchBlt(const Blit& b) { BlitRecord(77, b, nullptr, 0, 0); }
  // MaskBlt: rop is the rop4 (background code in the high byte); the mask's
  // 1 bits take the foreground operation.
  void MaskBlt(const Blit& b, const Dib& mask, int32_t maskX, int32_t maskY) { BlitRecord(78, b, &mask, maskX, maskY); }
  // TransparentBlt: rop is the colour (COLORREF) left out.
  void TransparentBlt(const Blit& b) { BlitRecord(116, b, nullptr, 0, 0); }
  // AlphaBlend: rop is the BLENDFUNCTION (AC_SRC_OVER, 0, constant alpha,
  // AC_SRC_ALPHA) as one little-endian word.
  void AlphaBlend(const Blit& b) { BlitRecord(114, b, nullptr, 0, 0); }
  // StretchDIBits: the source rectangle (from the bitmap's bottom row, as
  // GDI counts) to the destination through rop.
  void StretchDIBits(const Blit& b) {
    Begin(81);
    Bounds();
    I32(b.x), I32(b.y), I32(b.sx), I32(b.sy), I32(b.sw), I32(b.sh);
    BitmapFields(80, b.source);
    U32(b.usage);
    U32(b.rop);
    I32(b.width), I32(b.height);
    BitmapData(b.source);
    End();
  }
  // FillRgn (71) and FrameRgn (72) of a region of rectangles (device units
  // of the reference device) with a brush.
  void FillRgn(const std::vector<std::vector<int32_t>>& rects, uint32_t brush) { RegionRecord(71, rects, brush, 0, 0); }
  void FrameRgn(const std::vector<std::vector<int32_t>>& rects, uint32_t brush, int32_t width, int32_t height) {
    RegionRecord(72, rects, brush, width, height);
  }

  // A record of these words as they stand, sense or not (a damaged one,
  // for a test).
  void Raw(uint32_t type, const std::vector<uint32_t>& words) {
    Begin(type);
    for (uint32_t w : words) U32(w);
    End();
  }
  // The number (the header is 1) and the file offset the next record gets.
  uint32_t NextRecordNumber() const { return m_recordCount + 2; }
  uint32_t NextRecordOffset() const { return 108 + static_cast<uint32_t>(m_records.size()); }
  // EMR_GDICOMMENT with the given data (an EMF+ comment's "EMF+" and its
  // records, say).
  void Comment(const std::vector<uint8_t>& data) {
    Begin(70);
    U32(static_cast<uint32_t>(data.size()));
    m_records.insert(m_records.end(), data.begin(), data.end());
    End();
  }

  std::vector<uint8_t> Finish() {
    Begin(14);
    U32(0), U32(16), U32(20);
    End();
    std::vector<uint8_t> file;
    auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const int32_t w = m_widthMm * m_ppm, h = m_heightMm * m_ppm;
    const uint32_t headerSize = 108;
    put32(1), put32(headerSize);
    put32(0), put32(0), put32(static_cast<uint32_t>(w - 1)), put32(static_cast<uint32_t>(h - 1));
    put32(0), put32(0), put32(static_cast<uint32_t>(m_widthMm * 100 - 1)), put32(static_cast<uint32_t>(m_heightMm * 100 - 1));
    put32(0x464D4520), put32(0x10000);
    put32(static_cast<uint32_t>(headerSize + m_records.size()));
    put32(m_recordCount + 1);
    put32(m_nextHandle);  // handles (16 bits) and the reserved 16 bits
    put32(0), put32(0), put32(0);  // description, palette
    put32(static_cast<uint32_t>(w)), put32(static_cast<uint32_t>(h));
    put32(static_cast<uint32_t>(m_widthMm)), put32(static_cast<uint32_t>(m_heightMm));
    put32(0), put32(0), put32(0);  // pixel format, OpenGL
    put32(static_cast<uint32_t>(m_widthMm * 1000)), put32(static_cast<uint32_t>(m_heightMm * 1000));
    file.insert(file.end(), m_records.begin(), m_records.end());
    return file;
  }

 private:
  uint32_t NextHandle() { return m_nextHandle++; }
  void Begin(uint32_t type) {
    m_start = m_records.size();
    U32(type);
    U32(0);
  }
  void End() {
    Pad();
    const auto size = static_cast<uint32_t>(m_records.size() - m_start);
    std::memcpy(m_records.data() + m_start + 4, &size, 4);
    ++m_recordCount;
  }
  void Pad() {
    while ((m_records.size() - m_start) % 4 != 0) m_records.push_back(0);
  }
  void Byte(uint8_t v) { m_records.push_back(v); }
  void U16(uint16_t v) { Byte(static_cast<uint8_t>(v)), Byte(static_cast<uint8_t>(v >> 8)); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  // The record's bounds: the whole frame, in reference pixels.
  void Bounds() { I32(0), I32(0), I32(m_widthMm * m_ppm - 1), I32(m_heightMm * m_ppm - 1); }
  // A text record up to its string (at offset 76), in GM_COMPATIBLE mode.
  void TextHeader(uint32_t type, int32_t x, int32_t y, uint32_t count, uint32_t offDx) {
    Begin(type);
    Bounds();
    U32(1);  // GM_COMPATIBLE
    F32(0), F32(0);
    I32(x), I32(y);
    U32(count);
    U32(76);  // offString
    U32(0);   // options
    I32(0), I32(0), I32(-1), I32(-1);
    U32(offDx);
  }
  void BoundsOnly(uint32_t type) { Begin(type), Bounds(), End(); }
  // The (offBmi, cbBmi, offBits, cbBits) of a bitmap written at `at` bytes
  // from the record's start; zeros without one.
  void BitmapFields(uint32_t at, const Dib* dib) {
    if (!dib) {
      U32(0), U32(0), U32(0), U32(0);
      return;
    }
    const auto info = static_cast<uint32_t>(dib->info.size()), bits = static_cast<uint32_t>(dib->bits.size());
    U32(at), U32(info), U32(at + info), U32(bits);
  }
  void BitmapData(const Dib* dib) {
    if (!dib) return;
    m_records.insert(m_records.end(), dib->info.begin(), dib->info.end());
    m_records.insert(m_records.end(), dib->bits.begin(), dib->bits.end());
  }
  uint32_t PatternBrush(uint32_t type, const Dib& pattern, uint32_t usage) {
    const uint32_t index = NextHandle();
    Begin(type);
    U32(index);
    U32(usage);
    BitmapFields(32, &pattern);
    BitmapData(&pattern);
    End();
    return index;
  }
  void BlitRecord(uint32_t type, const Blit& b, const Dib* mask, int32_t maskX, int32_t maskY) {
    Begin(type);
    Bounds();
    I32(b.x), I32(b.y), I32(b.width), I32(b.height);
    U32(b.rop);
    I32(b.sx), I32(b.sy);
    F32(1), F32(0), F32(0), F32(1), F32(0), F32(0);  // the source context's transform
    U32(b.bkColour);
    U32(b.usage);
    const bool stretched = type != 76 && type != 78;
    const uint32_t fixed = type == 78 ? 128 : stretched ? 108 : 100;
    BitmapFields(fixed, b.source);
    if (stretched) I32(b.sw), I32(b.sh);
    if (type == 78) {
      I32(maskX), I32(maskY);
      U32(0);  // DIB_RGB_COLORS
      const uint32_t after = fixed + (b.source ? static_cast<uint32_t>(b.source->info.size() + b.source->bits.size()) : 0);
      BitmapFields(after, mask);
    }
    BitmapData(b.source);
    BitmapData(mask);
    End();
  }
  void RegionRecord(uint32_t type, const std::vector<std::vector<int32_t>>& rects, uint32_t brush, int32_t width,
                    int32_t height) {
    Begin(type);
    Bounds();
    U32(32 + 16 * static_cast<uint32_t>(rects.size()));
    U32(brush);
    if (type == 72) I32(width), I32(height);
    U32(32), U32(1), U32(static_cast<uint32_t>(rects.size())), U32(16 * static_cast<uint32_t>(rects.size()));
    Bounds();
    for (const auto& r : rects) I32(r[0]), I32(r[1]), I32(r[2]), I32(r[3]);
    End();
  }
  void Simple(uint32_t type, uint32_t value) { Begin(type), U32(value), End(); }
  void Pair(uint32_t type, int32_t a, int32_t b) { Begin(type), I32(a), I32(b), End(); }
  void Box(uint32_t type, int32_t l, int32_t t, int32_t r, int32_t b) { Begin(type), I32(l), I32(t), I32(r), I32(b), End(); }
  void Poly(uint32_t type, const std::vector<Point>& points) {
    Begin(type);
    Bounds();
    U32(static_cast<uint32_t>(points.size()));
    for (const Point& p : points) I32(p.x), I32(p.y);
    End();
  }

  int32_t m_widthMm, m_heightMm, m_ppm;
  std::vector<uint8_t> m_records;
  size_t m_start = 0;
  uint32_t m_recordCount = 0;
  uint32_t m_nextHandle = 1;
};

}  // namespace emfwriter
