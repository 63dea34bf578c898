// The floors' half of the driver: its joining of polylines and its text,
// made without callbacks or host stream, for the vector floor of
// VectorBench.cpp and the whole-plot floor program (PlotFloor.cpp).
//
// Joiner is the polyline writer's joining, outside a path bracket: the open
// path is continued end to start, walked backwards end to end, and repeated
// points are dropped; anything else strokes it and starts anew.
// PrivateBufferText writes the driver's compact text for moves, lines,
// strokes and pens into a private 64 KB block and hands full blocks to an
// Out (anything with Take(const char*, size_t)), as the buffering stream
// hands its blocks on. With FloorKind::kPieces every point is made on the
// stack as the driver makes it and appended, as one write per piece allows
// at best; with kDirect the numbers go straight into the block, as a driver
// with a buffer of its own could write them.
#pragma once

#include <array>
#include <cstring>
#include <string_view>

#include "bench/BenchDevice.h"
#include "driver/HostInterface.h"
#include "postscript/FastFormat.h"
#include "postscript/Format.h"
#include "postscript/OutputContext.h"

namespace bench {
// Internal linkage, as when this code lived in VectorBench.cpp alone: the
// compiler inlines it differently otherwise, and the vector floor, measured
// so from the start, would move the driver's ratio by a tenth.
namespace {

template <typename Backend>
class Joiner {
 public:
  explicit Joiner(Backend& backend) : m_backend(backend) {}

  void Polyline(const DevicePoint* p, int32_t count) {
    if (count < 2) return;
    const auto last = static_cast<size_t>(count - 1);
    const bool forwards = m_pending && IsCurrent(p[0]);
    if (!forwards && m_pending && IsCurrent(p[last])) {
      for (size_t i = last; i-- > 0;) {
        if (!IsCurrent(p[i])) LineTo(p[i]);
      }
      return;
    }
    size_t next = 1;
    if (!forwards) {
      EndStroke();
      m_backend.Move(p[0]);
      LineTo(p[1]);
      next = 2;
    }
    for (size_t i = next; i <= last; ++i) {
      if (!IsCurrent(p[i])) LineTo(p[i]);
    }
    m_pending = true;
  }

  void Pen(const PenRecord& pen) {
    EndStroke();
    m_backend.Pen(pen);
  }

  void EndStroke() {
    if (!m_pending) return;
    m_backend.Stroke();
    m_pending = false;
    m_current = {kNoPoint, kNoPoint};
  }

 private:
  bool IsCurrent(const DevicePoint& p) const { return p.x == m_current.x && p.y == m_current.y; }
  void LineTo(const DevicePoint& p) {
    m_backend.Line(p);
    m_current = p;
  }

  Backend& m_backend;
  bool m_pending = false;
  DevicePoint m_current{kNoPoint, kNoPoint};
};

enum class FloorKind { kPieces, kDirect };

template <FloorKind kKind, typename Out>
class PrivateBufferText {
 public:
  PrivateBufferText(Out* out, double pageHeightDots, int32_t dpi) : m_out(out), m_height(pageHeightDots), m_dpi(dpi) {}

  void Move(const DevicePoint& p) { Point(p, "m "); }
  void Line(const DevicePoint& p) { Point(p, "x "); }
  void Stroke() { Put("X\r\n"); }

  void Pen(const PenRecord& pen) {
    static constexpr std::array<std::string_view, 4> kDashes{" [] 0 d ", " [15 10] 0 d ", " [0.5 9.5] 0 d ",
                                                             " [13 6 0.5 5.5] 0 d "};
    const DWORD style = pen.elpPenStyle & PS_STYLE_MASK;
    if (style < kDashes.size()) Put(kDashes[style]);
    if (style == PS_USERSTYLE) UserDashes(pen);
    const bool geometric = (pen.elpPenStyle & PS_TYPE_MASK) == PS_GEOMETRIC;
    char* p = Room(kMaxNumber + 3);
    p = ps::FormatFixed(p, p + kMaxNumber, geometric ? DotsToPoints(pen.elpWidth) : 1.0, 2);
    std::memcpy(p, " w ", 3);
    Commit(p + 3);
    const DWORD cap = pen.elpPenStyle & PS_ENDCAP_MASK;
    const DWORD join = pen.elpPenStyle & PS_JOIN_MASK;
    Put(cap == PS_ENDCAP_ROUND ? " 1 J " : cap == PS_ENDCAP_SQUARE ? " 2 J " : " 0 J ");
    Put(join == PS_JOIN_ROUND ? " 1 j " : join == PS_JOIN_BEVEL ? " 2 j " : " 0 j ");
    p = Room(3 * kMaxNumber + 5);
    p = ps::FormatFixed(p, p + kMaxNumber, GetRValue(pen.elpColor) / 255.0, 2);
    *p++ = ' ';
    p = ps::FormatFixed(p, p + kMaxNumber, GetGValue(pen.elpColor) / 255.0, 2);
    *p++ = ' ';
    p = ps::FormatFixed(p, p + kMaxNumber, GetBValue(pen.elpColor) / 255.0, 2);
    std::memcpy(p, " E\r\n", 4);
    Commit(p + 4);
  }

  void Put(std::string_view text) {
    char* p = Room(text.size());
    std::memcpy(p, text.data(), text.size());
    Commit(p + text.size());
  }
  void Flush() {
    if (m_used > 0) m_out->Take(m_block.data(), m_used);
    m_used = 0;
  }

 private:
  static constexpr size_t kMaxNumber = ps::kMaxFixedChars + 2;

  // Dots to points in single precision, as the driver holds a pen's values.
  double DotsToPoints(DWORD dots) const { return static_cast<float>(static_cast<double>(dots) * 72.0 / m_dpi); }

  void UserDashes(const PenRecord& pen) {
    DWORD n = pen.elpNumEntries;
    if (n < 2 || n > 10 || n % 2 != 0) n = 2;
    char* start = Room(n * (kMaxNumber + 1) + 8);
    char* p = start;
    *p++ = ' ', *p++ = '[';
    bool allZero = true;
    for (DWORD i = 0; i < n; ++i) {
      if (i > 0) *p++ = ' ';
      char* number = p;
      p = ps::FormatFixed(p, p + kMaxNumber, DotsToPoints(pen.elpStyleEntry[i]), 2);
      allZero = allZero && std::string_view(number, static_cast<size_t>(p - number)) == "0.00";
    }
    // A pattern of zero lengths only: the driver draws such a pen solid.
    if (allZero) p = start + 2;
    std::memcpy(p, "] 0 d ", 6);
    Commit(p + 6);
  }

  void Point(const DevicePoint& point, std::string_view op) {
    // DeviceToPoints, as the driver computes it.
    const double x = static_cast<double>(point.x) * 72.0 / m_dpi;
    const double y = (m_height - static_cast<double>(point.y)) * 72.0 / m_dpi;
    if constexpr (kKind == FloorKind::kPieces) {
      ps::PointText piece(x, y, op);
      const std::string_view text = piece.View();
      char* p = Room(text.size());
      CopyPiece(p, text.data(), text.size());
      Commit(p + text.size());
      return;
    }
    char* p = Room(2 * kMaxNumber + 4);
    p = ps::FormatFixed(p, p + kMaxNumber, x, 2);
    *p++ = ' ';
    p = ps::FormatFixed(p, p + kMaxNumber, y, 2);
    *p++ = ' ';
    std::memcpy(p, op.data(), 2);
    Commit(p + 2);
  }
  char* Room(size_t n) {
    if (m_used + n > m_block.size()) Flush();
    return m_block.data() + m_used;
  }
  void Commit(char* end) { m_used = static_cast<size_t>(end - m_block.data()); }

  Out* m_out;
  double m_height;
  double m_dpi;
  std::array<char, BufferingStream::kBlock> m_block;
  size_t m_used = 0;
};

}  // namespace
}  // namespace bench
