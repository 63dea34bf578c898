// Wide text: UTF-16 in char16_t inside the module, UTF-8 on disk and on the
// terminal. Conversions never fail: an invalid sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/WinTypes.h"

namespace win {

VEX_EXPORT std::u16string Utf8ToUtf16(std::string_view text);
VEX_EXPORT std::string Utf16ToUtf8(std::u16string_view text);

// File names: a Linux name is bytes, UTF-8 or not. BytesToUtf16 converts
// valid UTF-8 as Utf8ToUtf16 does and carries every byte that is not part
// of it as a lone low surrogate, U+DC80 to U+DCFF (as surrogate escapes
// do); Utf16ToBytes gives those bytes back and converts the rest to UTF-8
// (another lone surrogate, which no name can hold, becomes U+FFFD). So a
// name goes through UTF-16 and comes back with its bytes.
VEX_EXPORT std::u16string BytesToUtf16(std::string_view bytes);
VEX_EXPORT std::string Utf16ToBytes(std::u16string_view text);

// Length of a zero-terminated wide string; 0 for null.
VEX_EXPORT size_t WideLength(const char16_t* text);
// View of a zero-terminated wide string; empty for null.
inline std::u16string_view WideView(const char16_t* text) { return {text ? text : u"", WideLength(text)}; }
// View of a fixed wide-character array, up to its first zero or its end.
VEX_EXPORT std::u16string_view FixedWideView(const char16_t* chars, size_t capacity);

// Case-insensitive comparison the way the Windows profile and combo-box
// functions compare (simple case folding of each UTF-16 unit).
VEX_EXPORT bool EqualNoCase(std::u16string_view a, std::u16string_view b);
VEX_EXPORT char16_t FoldCase(char16_t c);

}  // namespace win
