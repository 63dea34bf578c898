#include "host/Printable.h"

#include <algorithm>
#include <cstdint>

namespace host {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void Hex(std::string& out, const char* prefix, uint32_t value, int digits) {
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// The length of a well-formed UTF-8 sequence at the start of `text` (no
// overlong forms, no surrogates, nothing above U+10FFFF); 0 when none.
size_t SequenceLength(std::string_view text, uint32_t* codePoint) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t first = byte(0);
  size_t length = 0;
  uint32_t value = 0, least = 0;
  if (first < 0x80) {
    *codePoint = first;
    return 1;
  } else if (first >= 0xC2 && first <= 0xDF) {
    length = 2, value = first & 0x1F, least = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, value = first & 0x0F, least = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, value = first & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

}  // namespace

std::string Printable(std::string_view text, size_t limit, bool keepNewlines) {
  std::string out;
  out.reserve(std::min(text.size(), limit) + 16);
  size_t at = 0;
  while (at < text.size()) {
    uint32_t c = 0;
    const size_t length = SequenceLength(text.substr(at), &c);
    if (at + std::max<size_t>(length, 1) > limit) break;
    if (length == 0) {
      Hex(out, "\\x", static_cast<uint8_t>(text[at]), 2);
      at += 1;
      continue;
    }
    if (c == '\n' && keepNewlines) {
      out += '\n';
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      Hex(out, "\\x", c, 2);
    } else if (c >= 0x80 && c <= 0x9F) {
      Hex(out, "\\u", c, 4);
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  if (at < text.size()) out += "... (" + std::to_string(text.size()) + " bytes in all)";
  return out;
}

}  // namespace host
