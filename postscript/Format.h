// Number formatting for the PostScript text: byte-identical to C-locale
// printf ("%0.2f", "%f", "%d", "%ld") and independent of the process locale,
// so a host that sets a decimal-comma locale still gets valid PostScript.
// A piece is formatted into a stack buffer and written once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ps {

// Writes v with `precision` decimals as printf("%.*f") does in the C locale.
// Returns the end of the text; never writes past last, and writes nothing
// when the text does not fit (kMaxFixedChars + precision fits every double).
char* FormatFixed(char* first, char* last, double v, int precision);
// Writes v as printf("%d") and printf("%ld") do; 21 characters fit every value.
char* FormatInt(char* first, char* last, int64_t v);
inline constexpr size_t kMaxFixedChars = 330;

// One piece of PostScript text, built in place and then handed to the
// stream in a single write.
class Piece {
 public:
  Piece() = default;
  Piece(const Piece&) = delete;
  Piece& operator=(const Piece&) = delete;

  Piece& Text(std::string_view text);
  Piece& Fixed2(double v) { return Fixed(v, 2); }  // "%0.2f"
  Piece& Fixed6(double v) { return Fixed(v, 6); }  // "%f"
  Piece& Fixed(double v, int precision);
  Piece& Int(int64_t v);                           // "%d", "%ld"
  Piece& Char(char c);

  std::string_view View() const { return m_heap.empty() ? std::string_view(m_buf, m_len) : m_heap; }
  void Clear() {
    m_len = 0;
    m_heap.clear();
  }

 private:
  char* Reserve(size_t n);
  void Commit(char* end);

  char m_buf[512];
  size_t m_len = 0;
  std::string m_heap;  // only when a piece outgrows the stack buffer
};

}  // namespace ps
