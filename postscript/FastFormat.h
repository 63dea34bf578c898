// The "%0.2f" fast path of the number formatter (postscript/Format.h).
//
// Nearly every number of a vector page is a coordinate or a colour written
// with two decimals, so this one case decides how fast a CAD plot becomes
// text. The fast path rounds in integers, from the double's own bits, so it
// is exact to the last digit: the same text as C-locale printf("%.2f"), ties
// to even (0.125 gives "0.12"), "-0.00" for negative zero and for small
// negatives. It takes only the values whose rounded text it can build in one
// 64-bit integer; every other value (magnitudes of 2^52 and more, infinities,
// NaNs) is left to the general formatter.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "postscript/Format.h"

namespace ps {

// The longest text of the fast path: a sign, 16 integer digits, the point
// and two decimals.
inline constexpr size_t kMaxFastFixed2Chars = 20;

// Writes v as printf("%.2f") does in the C locale and returns the end of the
// text. Returns nullptr, having written nothing, when v is not a value of the
// fast path (then the caller formats it); returns first, having written
// nothing, when the text does not fit before last.
char* FastFixed2(char* first, char* last, double v);

// One point of a path, "<x> <y> <op>" with both numbers as "%0.2f", built in
// place for a single write: the polyline writer makes one of these for every
// segment of a plot, so it has no heap, no growth checks and no calls beyond
// the two numbers. Numbers outside the fast path's reach take the general
// formatter (postscript/Format.h), as does an operator text longer than
// kMaxPointOpChars.
class PointText {
 public:
  static constexpr size_t kMaxPointOpChars = 64;

  PointText(double x, double y, std::string_view op) {
    char* p = Number(m_text, x);
    *p++ = ' ';
    p = Number(p, y);
    *p++ = ' ';
    m_length = static_cast<size_t>(p - m_text);
    if (op.size() <= kMaxPointOpChars) {
      CopyShort(p, op);
    } else {
      m_long = std::make_unique<char[]>(m_length + op.size());
      std::memcpy(m_long.get(), m_text, m_length);
      std::memcpy(m_long.get() + m_length, op.data(), op.size());
    }
    m_length += op.size();
  }
  PointText(const PointText&) = delete;
  PointText& operator=(const PointText&) = delete;

  std::string_view View() const { return {m_long ? m_long.get() : m_text, m_length}; }

 private:
  static constexpr size_t kNumberRoom = kMaxFixedChars + 2;  // every double's "%0.2f" text
  static char* Number(char* p, double v) {
    if (char* end = FastFixed2(p, p + kNumberRoom, v)) return end;
    return FormatFixed(p, p + kNumberRoom, v, 2);
  }
  // The operator texts are a few bytes: two fixed-size copies that overlap
  // cover them without a library call, and read nothing outside op.
  static void CopyShort(char* to, std::string_view op) {
    const char* from = op.data();
    const size_t n = op.size();
    if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n >= 2 && n < 4) {
      std::memcpy(to, from, 2);
      std::memcpy(to + n - 2, from + n - 2, 2);
    } else if (n == 1) {
      *to = *from;
    } else if (n > 16) {
      std::memcpy(to, from, n);
    }
  }

  char m_text[2 * (kNumberRoom + 1) + kMaxPointOpChars];
  size_t m_length = 0;
  std::unique_ptr<char[]> m_long;  // only for an operator text beyond kMaxPointOpChars
};

}  // namespace ps
