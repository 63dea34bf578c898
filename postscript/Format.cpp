#include "postscript/Format.h"

#include <charconv>
#include <cstring>

#include "postscript/FastFormat.h"

namespace ps {

// std::to_chars in fixed form with a precision rounds the exact binary value
// to nearest, ties to even, and prints every digit: what glibc's printf does
// in the C locale, including "-0.00" for small negatives, "-nan" and "inf".
// It never consults the locale.
char* FormatFixed(char* first, char* last, double v, int precision) {
  if (precision < 0) precision = 6;  // printf takes a negative precision as none
  // Two decimals, nearly every number of a page, have an exact path of their own.
  if (precision == 2) {
    if (char* end = FastFixed2(first, last, v)) return end;
  }
  auto result = std::to_chars(first, last, v, std::chars_format::fixed, precision);
  if (result.ec != std::errc()) return first;
  return result.ptr;
}

char* FormatInt(char* first, char* last, int64_t v) {
  auto result = std::to_chars(first, last, v);
  if (result.ec != std::errc()) return first;
  return result.ptr;
}

char* Piece::Reserve(size_t n) {
  if (m_heap.empty()) {
    if (m_len + n <= sizeof(m_buf)) return m_buf + m_len;
    m_heap.assign(m_buf, m_len);
  }
  size_t old = m_heap.size();
  m_heap.resize(old + n);
  return m_heap.data() + old;
}

void Piece::Commit(char* end) {
  if (m_heap.empty()) {
    m_len = static_cast<size_t>(end - m_buf);
  } else {
    m_heap.resize(static_cast<size_t>(end - m_heap.data()));
  }
}

Piece& Piece::Text(std::string_view text) {
  char* p = Reserve(text.size());
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  Commit(p + text.size());
  return *this;
}

Piece& Piece::Char(char c) {
  char* p = Reserve(1);
  *p = c;
  Commit(p + 1);
  return *this;
}

Piece& Piece::Fixed(double v, int precision) {
  if (precision < 0) precision = 6;
  size_t room = kMaxFixedChars + static_cast<size_t>(precision);
  char* p = Reserve(room);
  Commit(FormatFixed(p, p + room, v, precision));
  return *this;
}

Piece& Piece::Int(int64_t v) {
  char* p = Reserve(24);
  Commit(FormatInt(p, p + 24, v));
  return *this;
}

}  // namespace ps
