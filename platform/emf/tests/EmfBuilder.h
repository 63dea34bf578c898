// Builds small metafiles record by record for the tests. The reference
// device has one pixel per millimetre and the frame covers its bounds, so
// that playing with an identity transform maps logical units (in MM_TEXT)
// one to one onto the pixels of the test bitmap.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/emf/EmfReader.h"

namespace emf::test {

// A little-endian record body.
class Body {
 public:
  Body& U32(uint32_t v) { return Put(&v, 4); }
  Body& I32(int32_t v) { return Put(&v, 4); }
  Body& U16(uint16_t v) { return Put(&v, 2); }
  Body& I16(int16_t v) { return Put(&v, 2); }
  Body& U8(uint8_t v) { return Put(&v, 1); }
  Body& F32(float v) { return Put(&v, 4); }
  Body& Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return I32(l).I32(t).I32(r).I32(b); }
  Body& Bytes(const std::vector<uint8_t>& b) {
    m_bytes.insert(m_bytes.end(), b.begin(), b.end());
    return *this;
  }
  Body& Wide(std::u16string_view s) {
    for (char16_t c : s) U16(static_cast<uint16_t>(c));
    return *this;
  }
  Body& Pad() {
    while (m_bytes.size() % 4) m_bytes.push_back(0);
    return *this;
  }
  size_t size() const { return m_bytes.size(); }
  const std::vector<uint8_t>& bytes() const { return m_bytes; }

 private:
  Body& Put(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    m_bytes.insert(m_bytes.end(), b, b + n);
    return *this;
  }
  std::vector<uint8_t> m_bytes;
};

// A DIB (BITMAPINFOHEADER, colour table, pixel rows) for bitmap records.
struct Dib {
  std::vector<uint8_t> info;
  std::vector<uint8_t> bits;
};

inline Dib MakeDib(int32_t width, int32_t height, uint16_t bitCount, std::vector<uint32_t> colors,
                   std::vector<uint8_t> bits, uint32_t compression = 0) {
  Body info;
  info.U32(40).I32(width).I32(height).U16(1).U16(bitCount).U32(compression).U32(static_cast<uint32_t>(bits.size()))
      .I32(0).I32(0).U32(static_cast<uint32_t>(colors.size())).U32(0);
  for (uint32_t c : colors) info.U32(c);  // 0x00RRGGBB as B, G, R, 0
  return {info.bytes(), std::move(bits)};
}

class EmfBuilder {
 public:
  explicit EmfBuilder(int32_t width = 100, int32_t height = 100) : m_width(width), m_height(height) {}

  EmfBuilder& Record(uint32_t type, const Body& body = Body()) {
    Body r;
    r.U32(type).U32(static_cast<uint32_t>(8 + body.size())).Bytes(body.bytes());
    m_records.push_back(r.bytes());
    return *this;
  }
  EmfBuilder& Words(uint32_t type, std::initializer_list<int32_t> words) {
    Body b;
    for (int32_t w : words) b.I32(w);
    return Record(type, b);
  }
  // Raw bytes of a whole record, its size field as given (for damage).
  EmfBuilder& RawRecord(std::vector<uint8_t> bytes) {
    m_records.push_back(std::move(bytes));
    return *this;
  }
  EmfBuilder& Handles(uint16_t n) {
    m_handles = n;
    return *this;
  }
  EmfBuilder& NoEof() {
    m_eof = false;
    return *this;
  }

  // Common records.
  EmfBuilder& SelectStock(uint32_t index) { return Words(EMR_SELECTOBJECT, {static_cast<int32_t>(0x80000000u | index)}); }
  EmfBuilder& Select(uint32_t index) { return Words(EMR_SELECTOBJECT, {static_cast<int32_t>(index)}); }
  EmfBuilder& SolidBrush(uint32_t index, uint32_t color) {
    return Words(EMR_CREATEBRUSHINDIRECT, {static_cast<int32_t>(index), 0, static_cast<int32_t>(color), 0});
  }
  EmfBuilder& HatchBrush(uint32_t index, uint32_t color, uint32_t hatch) {
    return Words(EMR_CREATEBRUSHINDIRECT, {static_cast<int32_t>(index), 2, static_cast<int32_t>(color), static_cast<int32_t>(hatch)});
  }
  EmfBuilder& Pen(uint32_t index, uint32_t style, int32_t width, uint32_t color) {
    return Words(EMR_CREATEPEN, {static_cast<int32_t>(index), static_cast<int32_t>(style), width, 0, static_cast<int32_t>(color)});
  }
  EmfBuilder& ExtPen(uint32_t index, uint32_t style, uint32_t width, uint32_t color, std::vector<uint32_t> dashes = {}) {
    Body b;
    b.U32(index).U32(0).U32(0).U32(0).U32(0).U32(style).U32(width).U32(0).U32(color).U32(0).U32(static_cast<uint32_t>(dashes.size()));
    for (uint32_t d : dashes) b.U32(d);
    return Record(EMR_EXTCREATEPEN, b);
  }
  EmfBuilder& Font(uint32_t index, int32_t height, std::u16string_view face, int32_t weight = 400, int32_t escapement = 0) {
    Body b;
    b.U32(index).I32(height).I32(0).I32(escapement).I32(escapement).I32(weight);
    b.U8(0).U8(0).U8(0).U8(1).U8(0).U8(0).U8(0).U8(0);
    std::u16string name(face.substr(0, 31));
    name.resize(32, u'\0');
    b.Wide(name);
    return Record(EMR_EXTCREATEFONTINDIRECTW, b);
  }
  EmfBuilder& Rectangle(int32_t l, int32_t t, int32_t r, int32_t b) { return Words(EMR_RECTANGLE, {l, t, r, b}); }
  EmfBuilder& Ellipse(int32_t l, int32_t t, int32_t r, int32_t b) { return Words(EMR_ELLIPSE, {l, t, r, b}); }
  EmfBuilder& MoveTo(int32_t x, int32_t y) { return Words(EMR_MOVETOEX, {x, y}); }
  EmfBuilder& LineTo(int32_t x, int32_t y) { return Words(EMR_LINETO, {x, y}); }
  EmfBuilder& Poly16(uint32_t type, std::initializer_list<std::pair<int16_t, int16_t>> points) {
    Body b;
    b.Rect(0, 0, 0, 0).U32(static_cast<uint32_t>(points.size()));
    for (auto [x, y] : points) b.I16(x).I16(y);
    return Record(type, b.Pad());
  }
  EmfBuilder& Xform(uint32_t type, float m11, float m12, float m21, float m22, float dx, float dy, int32_t mode = -1) {
    Body b;
    b.F32(m11).F32(m12).F32(m21).F32(m22).F32(dx).F32(dy);
    if (mode >= 0) b.U32(static_cast<uint32_t>(mode));
    return Record(type, b);
  }
  EmfBuilder& Region(uint32_t mode, std::initializer_list<RECTL> rects) {
    Body b;
    b.U32(static_cast<uint32_t>(32 + 16 * rects.size())).U32(mode);
    b.U32(32).U32(1).U32(static_cast<uint32_t>(rects.size())).U32(static_cast<uint32_t>(16 * rects.size())).Rect(0, 0, 0, 0);
    for (const RECTL& r : rects) b.Rect(r.left, r.top, r.right, r.bottom);
    return Record(EMR_EXTSELECTCLIPRGN, b);
  }
  EmfBuilder& StretchDib(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                         const Dib& dib, uint32_t rop = 0x00CC0020) {
    Body b;
    uint32_t offBmi = 80, offBits = offBmi + static_cast<uint32_t>(dib.info.size());
    b.Rect(0, 0, 0, 0).I32(x).I32(y).I32(sx).I32(sy).I32(sw).I32(sh);
    b.U32(offBmi).U32(static_cast<uint32_t>(dib.info.size())).U32(offBits).U32(static_cast<uint32_t>(dib.bits.size()));
    b.U32(0).U32(rop).I32(w).I32(h);
    b.Bytes(dib.info).Bytes(dib.bits);
    return Record(EMR_STRETCHDIBITS, b.Pad());
  }
  EmfBuilder& TextW(int32_t x, int32_t y, std::u16string_view text, uint32_t options = 0, RECTL rect = {0, 0, 0, 0},
                    const std::vector<int32_t>& dx = {}) {
    Body b;
    uint32_t offString = 76;
    uint32_t stringBytes = static_cast<uint32_t>((text.size() * 2 + 3) / 4 * 4);
    uint32_t offDx = dx.empty() ? 0 : offString + stringBytes;
    b.Rect(0, 0, 0, 0).U32(1).F32(1).F32(1);
    b.I32(x).I32(y).U32(static_cast<uint32_t>(text.size())).U32(offString).U32(options);
    b.Rect(rect.left, rect.top, rect.right, rect.bottom).U32(offDx);
    b.Wide(text).Pad();
    for (int32_t d : dx) b.I32(d);
    return Record(EMR_EXTTEXTOUTW, b);
  }

  std::vector<uint8_t> Bytes() const {
    std::vector<std::vector<uint8_t>> records = m_records;
    if (m_eof) {
      Body eof;
      eof.U32(EMR_EOF).U32(20).U32(0).U32(16).U32(20);
      records.push_back(eof.bytes());
    }
    uint32_t total = 108;
    for (const auto& r : records) total += static_cast<uint32_t>(r.size());
    Body h;
    h.U32(EMR_HEADER).U32(108);
    h.Rect(0, 0, m_width - 1, m_height - 1);
    h.Rect(0, 0, m_width * 100, m_height * 100);  // 1 px per mm
    h.U32(kEmfSignature).U32(0x10000).U32(total).U32(static_cast<uint32_t>(records.size() + 1));
    h.U16(m_handles).U16(0).U32(0).U32(0).U32(0);
    h.I32(1000).I32(1000).I32(1000).I32(1000);  // device pixels and millimetres
    h.U32(0).U32(0).U32(0).I32(1000000).I32(1000000);
    std::vector<uint8_t> out = h.bytes();
    for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
  }
  std::unique_ptr<Metafile> Load() const { return Metafile::Load(Bytes()); }

 private:
  int32_t m_width, m_height;
  uint16_t m_handles = 16;
  bool m_eof = true;
  std::vector<std::vector<uint8_t>> m_records;
};

}  // namespace emf::test
