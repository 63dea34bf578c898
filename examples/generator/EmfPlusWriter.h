// EMF+ records for the comments of an EmfWriter, written from the published
// layouts of the EMF+ format: enough to make the EMF+ fixtures of
// platform/emf/tests/ (EMF+-only and dual drawings) with our own code.
//
//   emfwriter::EmfWriter emf(100, 80, 4);       // 100 x 80 mm, 4 pixels a mm
//   emfwriter::PlusRecords plus;
//   plus.Header(false);                          // EMF+ only
//   plus.FillRects(emfwriter::Color(0xFFFF0000), {{10, 10, 30, 20}});
//   plus.EndOfFile();
//   emf.Comment(plus.Comment());
//   std::vector<uint8_t> bytes = emf.Finish();
//
// Coordinates are world units; colours 0xAARRGGBB.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace emfwriter {

// Little-endian data of a record or an object.
class Bytes {
 public:
  Bytes& U8(uint8_t v) { return Put(&v, 1); }
  Bytes& U16(uint16_t v) { return Put(&v, 2); }
  Bytes& I16(int16_t v) { return Put(&v, 2); }
  Bytes& U32(uint32_t v) { return Put(&v, 4); }
  Bytes& I32(int32_t v) { return Put(&v, 4); }
  Bytes& F32(float v) { return Put(&v, 4); }
  Bytes& Append(const Bytes& b) { return Append(b.m_bytes); }
  Bytes& Append(const std::vector<uint8_t>& b) {
    m_bytes.insert(m_bytes.end(), b.begin(), b.end());
    return *this;
  }
  Bytes& Wide(std::u16string_view s) {
    for (char16_t c : s) U16(static_cast<uint16_t>(c));
    return *this;
  }
  Bytes& Pad() {
    while (m_bytes.size() % 4) m_bytes.push_back(0);
    return *this;
  }
  size_t size() const { return m_bytes.size(); }
  const std::vector<uint8_t>& data() const { return m_bytes; }

 private:
  Bytes& Put(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    m_bytes.insert(m_bytes.end(), b, b + n);
    return *this;
  }
  std::vector<uint8_t> m_bytes;
};

struct RectF {
  float x = 0, y = 0, w = 0, h = 0;
};
struct PointF {
  float x = 0, y = 0;
};
struct MatrixF {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

// A brush field: a colour (the S flag) or an object index.
struct BrushRef {
  bool color = true;
  uint32_t value = 0xFF000000;
};
inline BrushRef Color(uint32_t argb) { return {true, argb}; }
inline BrushRef BrushId(uint8_t id) { return {false, id}; }

// How point arrays are written: floats, 16-bit integers (C), or relative
// 7- and 15-bit steps (P).
enum class Points { kFloat, kCompressed, kRelative };

// Units, object types and the path point types.
enum Unit : uint8_t { kWorld = 0, kDisplay = 1, kPixel = 2, kPoint = 3, kInch = 4, kDocument = 5, kMillimeter = 6 };
enum ObjectType : uint8_t { kBrush = 1, kPen = 2, kPath = 3, kRegion = 4, kImage = 5, kFont = 6, kStringFormat = 7,
                            kImageAttributes = 8 };
inline constexpr uint8_t kStart = 0x00, kLine = 0x01, kBezier = 0x03, kCloseFlag = 0x80;

struct PenStyle {
  uint32_t unit = kWorld;
  int32_t startCap = 0, endCap = 0;  // flat, square, round, triangle; anchors 0x11..0x14
  uint32_t join = 0;                 // miter, bevel, round
  int32_t dashStyle = 0;             // solid, dash, dot, dash-dot, dash-dot-dot, custom (5)
  std::vector<float> dashes;         // custom, in pen widths
  int32_t dashCap = 0;
  // An adjustable arrow as the custom end cap (width and height in pen widths).
  float arrowWidth = 0, arrowHeight = 0;
  std::vector<float> compound;       // bands across the width, pairs of offsets 0 to 1
};

namespace plusdata {

inline void Points(Bytes& b, const std::vector<PointF>& pts, emfwriter::Points form) {
  if (form == emfwriter::Points::kFloat) {
    for (const PointF& p : pts) b.F32(p.x).F32(p.y);
    return;
  }
  if (form == emfwriter::Points::kCompressed) {
    for (const PointF& p : pts) b.I16(static_cast<int16_t>(p.x)).I16(static_cast<int16_t>(p.y));
    return;
  }
  // Relative: one byte for -64..63, else two with the high bit set.
  auto put = [&b](int32_t v) {
    if (v >= -64 && v <= 63) {
      b.U8(static_cast<uint8_t>(v & 0x7F));
    } else {
      const auto u = static_cast<uint32_t>(v) & 0x7FFF;
      b.U8(static_cast<uint8_t>(0x80 | (u >> 8))).U8(static_cast<uint8_t>(u & 0xFF));
    }
  };
  int32_t x = 0, y = 0;
  for (const PointF& p : pts) {
    const auto px = static_cast<int32_t>(p.x), py = static_cast<int32_t>(p.y);
    put(px - x);
    put(py - y);
    x = px, y = py;
  }
}

inline uint16_t PointFlags(emfwriter::Points form) {
  return form == emfwriter::Points::kCompressed ? 0x4000 : form == emfwriter::Points::kRelative ? 0x0800 : 0;
}

inline void Rect(Bytes& b, const RectF& r, bool compressed = false) {
  if (compressed) b.I16(static_cast<int16_t>(r.x)).I16(static_cast<int16_t>(r.y)).I16(static_cast<int16_t>(r.w)).I16(static_cast<int16_t>(r.h));
  else b.F32(r.x).F32(r.y).F32(r.w).F32(r.h);
}

inline void Matrix(Bytes& b, const MatrixF& m) { b.F32(m.m11).F32(m.m12).F32(m.m21).F32(m.m22).F32(m.dx).F32(m.dy); }

constexpr uint32_t kVersion = 0xDBC01002;

// Objects.
inline Bytes SolidBrush(uint32_t argb) { return Bytes().U32(kVersion).U32(0).U32(argb); }
inline Bytes HatchBrush(uint32_t style, uint32_t fore, uint32_t back) {
  return Bytes().U32(kVersion).U32(1).U32(style).U32(fore).U32(back);
}
// A linear gradient across rect, with optional blend factors (positions
// and factors of the end colour) or preset colours.
inline Bytes LinearBrush(const RectF& rect, uint32_t start, uint32_t end, int32_t wrap = 0,
                         const std::vector<float>& positions = {}, const std::vector<float>& factors = {},
                         const std::vector<uint32_t>& colors = {}) {
  Bytes b;
  uint32_t flags = colors.empty() ? (factors.empty() ? 0 : 0x08) : 0x04;
  b.U32(kVersion).U32(4).U32(flags).I32(wrap);
  Rect(b, rect);
  b.U32(start).U32(end).U32(0).U32(0);
  if (!colors.empty() || !factors.empty()) {
    b.U32(static_cast<uint32_t>(positions.size()));
    for (float p : positions) b.F32(p);
    if (!colors.empty()) for (uint32_t c : colors) b.U32(c);
    else for (float f : factors) b.F32(f);
  }
  return b;
}
// A path gradient over a polygon of points, with one surrounding colour a
// point (or one for all).
inline Bytes PathGradientBrush(uint32_t centerColor, PointF center, const std::vector<uint32_t>& surrounding,
                               const std::vector<PointF>& boundary, bool focus = false, float focusScale = 0) {
  Bytes b;
  b.U32(kVersion).U32(3).U32(focus ? 0x40u : 0u).I32(0).U32(centerColor).F32(center.x).F32(center.y);
  b.U32(static_cast<uint32_t>(surrounding.size()));
  for (uint32_t c : surrounding) b.U32(c);
  b.I32(static_cast<int32_t>(boundary.size()));
  Points(b, boundary, emfwriter::Points::kFloat);
  if (focus) b.U32(2).F32(focusScale).F32(focusScale);
  return b;
}
inline Bytes TextureBrush(const Bytes& image, int32_t wrap = 0) {
  return Bytes().U32(kVersion).U32(2).U32(0).I32(wrap).Append(image);
}
inline Bytes Pen(float width, const Bytes& brush, const PenStyle& style = {}) {
  uint32_t flags = 0;
  if (style.startCap) flags |= 0x02;
  if (style.endCap || style.arrowWidth > 0) flags |= 0x04;
  if (style.join) flags |= 0x08;
  if (style.dashStyle) flags |= 0x20;
  if (style.dashCap) flags |= 0x40;
  if (!style.dashes.empty()) flags |= 0x100;
  if (!style.compound.empty()) flags |= 0x400;
  if (style.arrowWidth > 0) flags |= 0x1000;
  Bytes b;
  b.U32(kVersion).U32(0).U32(flags).U32(style.unit).F32(width);
  if (flags & 0x02) b.I32(style.startCap);
  if (flags & 0x04) b.I32(style.arrowWidth > 0 ? 0xFF : style.endCap);
  if (flags & 0x08) b.U32(style.join);
  if (flags & 0x20) b.I32(style.dashStyle);
  if (flags & 0x40) b.I32(style.dashCap);
  if (flags & 0x100) {
    b.U32(static_cast<uint32_t>(style.dashes.size()));
    for (float d : style.dashes) b.F32(d);
  }
  if (flags & 0x400) {
    b.U32(static_cast<uint32_t>(style.compound.size()));
    for (float c : style.compound) b.F32(c);
  }
  if (flags & 0x1000) {
    Bytes cap;
    cap.U32(kVersion).I32(1).F32(style.arrowWidth).F32(style.arrowHeight).F32(0).U32(1);
    cap.U32(0).U32(0).U32(0).F32(10).F32(1).F32(0).F32(0).F32(0).F32(0);
    b.U32(static_cast<uint32_t>(cap.size())).Append(cap);
  }
  return b.Append(brush);
}
inline Bytes Path(const std::vector<PointF>& pts, const std::vector<uint8_t>& types,
                  emfwriter::Points form = emfwriter::Points::kFloat, bool runLengthTypes = false, bool winding = false) {
  Bytes b;
  uint32_t flags = PointFlags(form);
  if (runLengthTypes) flags |= 0x1000;
  if (winding) flags |= 0x2000;
  b.U32(kVersion).U32(static_cast<uint32_t>(pts.size())).U32(flags);
  Points(b, pts, form);
  if (runLengthTypes) {
    for (size_t i = 0; i < types.size();) {
      size_t run = 1;
      while (i + run < types.size() && types[i + run] == types[i] && run < 63) ++run;
      b.U8(static_cast<uint8_t>(0x40 | run | ((types[i] & 0x0F) == kBezier ? 0x80 : 0))).U8(types[i]);
      i += run;
    }
  } else {
    for (uint8_t t : types) b.U8(t);
  }
  return b.Pad();
}
// Region nodes, each a whole subtree.
inline Bytes RegionRect(const RectF& r) {
  Bytes b;
  b.U32(0x10000000);
  Rect(b, r);
  return b;
}
inline Bytes RegionPath(const Bytes& path) { return Bytes().U32(0x10000001).U32(static_cast<uint32_t>(path.size())).Append(path); }
inline Bytes RegionInfinite() { return Bytes().U32(0x10000003); }
inline Bytes RegionEmpty() { return Bytes().U32(0x10000002); }
// and 1, or 2, xor 3, exclude 4, complement 5.
inline Bytes RegionCombine(uint32_t type, const Bytes& left, const Bytes& right) {
  return Bytes().U32(type).Append(left).Append(right);
}
inline Bytes Region(uint32_t nodes, const Bytes& root) { return Bytes().U32(kVersion).U32(nodes).Append(root); }
// Uncompressed pixels, rows top first (stride bytes each).
inline Bytes BitmapImage(int32_t width, int32_t height, uint32_t format, int32_t stride, const std::vector<uint8_t>& pixels,
                         const std::vector<uint32_t>& palette = {}) {
  Bytes b;
  b.U32(kVersion).U32(1).I32(width).I32(height).I32(stride).U32(format).U32(0);
  if (format & 0x00010000) {
    b.U32(0).U32(static_cast<uint32_t>(palette.size()));
    for (uint32_t c : palette) b.U32(c);
  }
  return b.Append(pixels);
}
inline Bytes CompressedImage(const std::vector<uint8_t>& file) {
  return Bytes().U32(kVersion).U32(1).I32(0).I32(0).I32(0).U32(0).U32(1).Append(file);
}
// type: 3 EMF, 4 EMF+ only, 5 EMF+ dual; 1 and 2 WMF.
inline Bytes MetafileImage(uint32_t type, const std::vector<uint8_t>& file) {
  return Bytes().U32(kVersion).U32(2).U32(type).U32(static_cast<uint32_t>(file.size())).Append(file);
}
inline Bytes Font(float em, uint32_t unit, int32_t style, std::u16string_view family) {
  return Bytes().U32(kVersion).F32(em).U32(unit).I32(style).U32(0).U32(static_cast<uint32_t>(family.size())).Wide(family).Pad();
}
inline Bytes StringFormat(uint32_t flags, uint32_t align, uint32_t lineAlign) {
  Bytes b;
  b.U32(kVersion).U32(flags).U32(0x0409).U32(align).U32(lineAlign).U32(0).U32(0x0409).F32(0).I32(0);
  b.F32(0).F32(0).F32(1).U32(0).I32(0).I32(0);
  return b;
}
inline Bytes ImageAttributes() { return Bytes().U32(kVersion).U32(0).I32(0).U32(0).I32(0).U32(0); }

}  // namespace plusdata

class PlusRecords {
 public:
  PlusRecords& Record(uint16_t type, uint16_t flags, const Bytes& data) {
    Bytes r;
    r.U16(type).U16(flags).U32(static_cast<uint32_t>(12 + data.size())).U32(static_cast<uint32_t>(data.size()));
    m_records.Append(r).Append(data);
    return *this;
  }

  // Control.
  PlusRecords& Header(bool dual, uint32_t dpi = 96, bool video = true) {
    return Record(0x4001, dual ? 1 : 0, Bytes().U32(plusdata::kVersion).U32(video ? 1 : 0).U32(dpi).U32(dpi));
  }
  PlusRecords& EndOfFile() { return Record(0x4002, 0, {}); }
  PlusRecords& GetDC() { return Record(0x4004, 0, {}); }

  // An object; data longer than piece (when piece is not 0) goes in
  // continued records of piece bytes each.
  PlusRecords& Object(uint8_t id, uint8_t type, const Bytes& data, size_t piece = 0) {
    const uint16_t flags = static_cast<uint16_t>((type << 8) | id);
    if (piece == 0 || data.size() <= piece) return Record(0x4008, flags, data);
    const auto& all = data.data();
    for (size_t at = 0; at < all.size(); at += piece) {
      const size_t n = std::min(piece, all.size() - at);
      Bytes chunk;
      chunk.U32(static_cast<uint32_t>(all.size()));
      chunk.Append(std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + n)));
      Record(0x4008, static_cast<uint16_t>(flags | 0x8000), chunk);
    }
    return *this;
  }

  // Drawing.
  PlusRecords& Clear(uint32_t argb) { return Record(0x4009, 0, Bytes().U32(argb)); }
  PlusRecords& FillRects(BrushRef brush, const std::vector<RectF>& rects, bool compressed = false) {
    Bytes b;
    b.U32(brush.value).U32(static_cast<uint32_t>(rects.size()));
    for (const RectF& r : rects) plusdata::Rect(b, r, compressed);
    return Record(0x400A, Flags(brush, compressed ? 0x4000 : 0), b);
  }
  PlusRecords& DrawRects(uint8_t pen, const std::vector<RectF>& rects) {
    Bytes b;
    b.U32(static_cast<uint32_t>(rects.size()));
    for (const RectF& r : rects) plusdata::Rect(b, r);
    return Record(0x400B, pen, b);
  }
  PlusRecords& FillPolygon(BrushRef brush, const std::vector<PointF>& pts, Points form = Points::kFloat) {
    Bytes b;
    b.U32(brush.value).U32(static_cast<uint32_t>(pts.size()));
    plusdata::Points(b, pts, form);
    return Record(0x400C, Flags(brush, plusdata::PointFlags(form)), b.Pad());
  }
  PlusRecords& DrawLines(uint8_t pen, const std::vector<PointF>& pts, bool closed = false, Points form = Points::kFloat) {
    Bytes b;
    b.U32(static_cast<uint32_t>(pts.size()));
    plusdata::Points(b, pts, form);
    return Record(0x400D, static_cast<uint16_t>(pen | plusdata::PointFlags(form) | (closed ? 0x2000 : 0)), b.Pad());
  }
  PlusRecords& FillEllipse(BrushRef brush, const RectF& r) {
    Bytes b;
    b.U32(brush.value);
    plusdata::Rect(b, r);
    return Record(0x400E, Flags(brush, 0), b);
  }
  PlusRecords& DrawEllipse(uint8_t pen, const RectF& r) {
    Bytes b;
    plusdata::Rect(b, r);
    return Record(0x400F, pen, b);
  }
  PlusRecords& FillPie(BrushRef brush, float start, float sweep, const RectF& r) {
    Bytes b;
    b.U32(brush.value).F32(start).F32(sweep);
    plusdata::Rect(b, r);
    return Record(0x4010, Flags(brush, 0), b);
  }
  // DrawPie (0x4011) and DrawArc (0x4012).
  PlusRecords& DrawArcLike(uint16_t type, uint8_t pen, float start, float sweep, const RectF& r) {
    Bytes b;
    b.F32(start).F32(sweep);
    plusdata::Rect(b, r);
    return Record(type, pen, b);
  }
  PlusRecords& FillRegion(uint8_t region, BrushRef brush) { return Record(0x4013, Flags(brush, region), Bytes().U32(brush.value)); }
  PlusRecords& FillPath(uint8_t path, BrushRef brush) { return Record(0x4014, Flags(brush, path), Bytes().U32(brush.value)); }
  PlusRecords& DrawPath(uint8_t path, uint8_t pen) { return Record(0x4015, path, Bytes().U32(pen)); }
  PlusRecords& FillClosedCurve(BrushRef brush, float tension, const std::vector<PointF>& pts, bool winding = false) {
    Bytes b;
    b.U32(brush.value).F32(tension).U32(static_cast<uint32_t>(pts.size()));
    plusdata::Points(b, pts, Points::kFloat);
    return Record(0x4016, Flags(brush, winding ? 0x2000 : 0), b);
  }
  PlusRecords& DrawClosedCurve(uint8_t pen, float tension, const std::vector<PointF>& pts) {
    Bytes b;
    b.F32(tension).U32(static_cast<uint32_t>(pts.size()));
    plusdata::Points(b, pts, Points::kFloat);
    return Record(0x4017, pen, b);
  }
  PlusRecords& DrawCurve(uint8_t pen, float tension, uint32_t offset, uint32_t segments, const std::vector<PointF>& pts) {
    Bytes b;
    b.F32(tension).U32(offset).U32(segments).U32(static_cast<uint32_t>(pts.size()));
    plusdata::Points(b, pts, Points::kFloat);
    return Record(0x4018, pen, b);
  }
  PlusRecords& DrawBeziers(uint8_t pen, const std::vector<PointF>& pts, Points form = Points::kFloat) {
    Bytes b;
    b.U32(static_cast<uint32_t>(pts.size()));
    plusdata::Points(b, pts, form);
    return Record(0x4019, static_cast<uint16_t>(pen | plusdata::PointFlags(form)), b.Pad());
  }
  PlusRecords& DrawImage(uint8_t image, uint32_t attributes, const RectF& src, const RectF& dst) {
    Bytes b;
    b.U32(attributes).I32(kPixel);
    plusdata::Rect(b, src);
    plusdata::Rect(b, dst);
    return Record(0x401A, image, b);
  }
  PlusRecords& DrawImagePoints(uint8_t image, uint32_t attributes, const RectF& src, PointF p0, PointF p1, PointF p2) {
    Bytes b;
    b.U32(attributes).I32(kPixel);
    plusdata::Rect(b, src);
    b.U32(3);
    plusdata::Points(b, {p0, p1, p2}, Points::kFloat);
    return Record(0x401B, image, b);
  }
  PlusRecords& DrawString(uint8_t font, BrushRef brush, uint32_t format, const RectF& layout, std::u16string_view text) {
    Bytes b;
    b.U32(brush.value).U32(format).U32(static_cast<uint32_t>(text.size()));
    plusdata::Rect(b, layout);
    b.Wide(text).Pad();
    return Record(0x401C, Flags(brush, font), b);
  }
  PlusRecords& DrawDriverString(uint8_t font, BrushRef brush, uint32_t options, const std::vector<uint16_t>& glyphs,
                                const std::vector<PointF>& positions) {
    Bytes b;
    b.U32(brush.value).U32(options).U32(0).U32(static_cast<uint32_t>(glyphs.size()));
    for (uint16_t g : glyphs) b.U16(g);
    plusdata::Points(b, positions, Points::kFloat);
    return Record(0x4036, Flags(brush, font), b.Pad());
  }

  // State.
  PlusRecords& SetAntiAlias(bool on) { return Record(0x401E, on ? 0x09 : 0x06, {}); }
  PlusRecords& SetTextRenderingHint(uint8_t hint) { return Record(0x401F, hint, {}); }
  PlusRecords& SetInterpolationMode(uint8_t mode) { return Record(0x4021, mode, {}); }
  PlusRecords& SetPageTransform(uint8_t unit, float scale) { return Record(0x4030, unit, Bytes().F32(scale)); }
  PlusRecords& SetWorldTransform(const MatrixF& m) {
    Bytes b;
    plusdata::Matrix(b, m);
    return Record(0x402A, 0, b);
  }
  PlusRecords& ResetWorldTransform() { return Record(0x402B, 0, {}); }
  PlusRecords& MultiplyWorldTransform(const MatrixF& m, bool append) {
    Bytes b;
    plusdata::Matrix(b, m);
    return Record(0x402C, append ? 0x2000 : 0, b);
  }
  PlusRecords& TranslateWorldTransform(float dx, float dy, bool append = false) {
    return Record(0x402D, append ? 0x2000 : 0, Bytes().F32(dx).F32(dy));
  }
  PlusRecords& ScaleWorldTransform(float sx, float sy, bool append = false) {
    return Record(0x402E, append ? 0x2000 : 0, Bytes().F32(sx).F32(sy));
  }
  PlusRecords& RotateWorldTransform(float degrees, bool append = false) {
    return Record(0x402F, append ? 0x2000 : 0, Bytes().F32(degrees));
  }
  PlusRecords& Save(uint32_t index) { return Record(0x4025, 0, Bytes().U32(index)); }
  PlusRecords& Restore(uint32_t index) { return Record(0x4026, 0, Bytes().U32(index)); }
  PlusRecords& BeginContainer(const RectF& dst, const RectF& src, uint8_t unit, uint32_t index) {
    Bytes b;
    plusdata::Rect(b, dst);
    plusdata::Rect(b, src);
    b.U32(index);
    return Record(0x4027, unit, b);
  }
  PlusRecords& BeginContainerNoParams(uint32_t index) { return Record(0x4028, 0, Bytes().U32(index)); }
  PlusRecords& EndContainer(uint32_t index) { return Record(0x4029, 0, Bytes().U32(index)); }
  // Combine modes: replace 0, intersect 1, union 2, xor 3, exclude 4, complement 5.
  PlusRecords& SetClipRect(uint8_t mode, const RectF& r) {
    Bytes b;
    plusdata::Rect(b, r);
    return Record(0x4032, static_cast<uint16_t>(mode << 8), b);
  }
  PlusRecords& SetClipPath(uint8_t mode, uint8_t path) { return Record(0x4033, static_cast<uint16_t>((mode << 8) | path), {}); }
  PlusRecords& SetClipRegion(uint8_t mode, uint8_t region) {
    return Record(0x4034, static_cast<uint16_t>((mode << 8) | region), {});
  }
  PlusRecords& ResetClip() { return Record(0x4031, 0, {}); }
  PlusRecords& OffsetClip(float dx, float dy) { return Record(0x4035, 0, Bytes().F32(dx).F32(dy)); }

  // The data of the comment record that holds the records.
  std::vector<uint8_t> Comment() const {
    Bytes b;
    b.U32(0x2B464D45);  // "EMF+"
    b.Append(m_records);
    return b.data();
  }
  bool empty() const { return m_records.size() == 0; }

 private:
  static uint16_t Flags(BrushRef brush, uint16_t others) { return static_cast<uint16_t>((brush.color ? 0x8000 : 0) | others); }
  Bytes m_records;
};

}  // namespace emfwriter
