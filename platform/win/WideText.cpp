// Wide text conversions and the case folding of the profile and combo-box
// comparisons.
//
// Text from files and from the host is untrusted: every decoder here checks
// the remaining length before it reads a continuation unit, and anything that
// is not a well-formed scalar value (overlong forms, surrogate code points in
// UTF-8, values above U+10FFFF, lone surrogates in UTF-16, truncated
// sequences) becomes one U+FFFD per maximal bad subpart, as the Unicode
// standard recommends. Nothing here throws but std::bad_alloc.
#include "platform/win/WideText.h"

#include <cstdint>

namespace win {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

namespace {

// A sequence that is not UTF-8 becomes U+FFFD, or with escapeBytes each of
// its bytes the lone surrogate U+DC00 + byte.
std::u16string Decode(std::string_view text, bool escapeBytes) {
  const auto bad = [&](std::u16string& out, size_t at, size_t count) {
    if (!escapeBytes) {
      AppendUtf16(out, kReplacement);
      return;
    }
    for (size_t k = 0; k < count; ++k) out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(text[at + k])));
  };
  std::u16string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // Length of the sequence and the valid range of its second byte, which
    // rules out overlong forms, surrogates and values above U+10FFFF.
    size_t length = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    char32_t c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
      c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      c = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      c = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      bad(out, i, 1);
      ++i;
      continue;
    }
    size_t used = 1;
    bool good = true;
    for (; used < length; ++used) {
      if (i + used >= n) {
        good = false;
        break;
      }
      const auto b = static_cast<unsigned char>(text[i + used]);
      const bool inRange = used == 1 ? (b >= lo && b <= hi) : IsContinuation(b);
      if (!inRange) {
        good = false;
        break;
      }
      c = (c << 6) | (b & 0x3F);
    }
    if (good) AppendUtf16(out, c);
    else bad(out, i, used);
    i += used;
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) { return Decode(text, false); }

std::u16string BytesToUtf16(std::string_view bytes) { return Decode(bytes, true); }

std::string Utf16ToBytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !(text[i] >= 0xDC80 && text[i] <= 0xDCFF &&
                             (i == 0 || !(text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF))))
      continue;
    out += Utf16ToUtf8(text.substr(start, i - start));
    if (i < text.size()) out.push_back(static_cast<char>(text[i] - 0xDC00));
    start = i + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                         (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      AppendUtf8(out, c);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

size_t WideLength(const char16_t* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

std::u16string_view FixedWideView(const char16_t* chars, size_t capacity) {
  if (!chars) return {};
  size_t n = 0;
  while (n < capacity && chars[n] != 0) ++n;
  return {chars, n};
}

// Simple one-to-one folding to lower case for the scripts paper and section
// names are written in: Latin (ASCII, Latin-1, Extended-A), Greek, Cyrillic,
// Armenian and the full-width Latin letters of East Asian input methods.
// Characters without a one-unit lower-case partner fold to themselves.
char16_t FoldCase(char16_t c) {
  const auto plus = [c](int delta) { return static_cast<char16_t>(c + delta); };
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? plus(0x20) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return plus(0x20);
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (c == 0x178) return 0xFF;
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c & 1) ? plus(1) : c;
    return (c & 1) ? c : plus(1);
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return plus(0x20);
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return plus(0x25);
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return plus(0x3F);
  if (c >= 0x410 && c <= 0x42F) return plus(0x20);
  if (c >= 0x400 && c <= 0x40F) return plus(0x50);
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x4FF))
    return (c & 1) ? c : plus(1);
  if (c >= 0x531 && c <= 0x556) return plus(0x30);
  if (c >= 0xFF21 && c <= 0xFF3A) return plus(0x20);
  return c;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

}  // namespace win
