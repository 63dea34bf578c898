// The hexadecimal pixel text that follows an "rgbimage" or "transmono" line:
// upper-case digits, two per byte, high nibble first, one piece without
// blanks or line ends. Each image's text is built into one buffer, reserved
// once, and handed to the stream in a single write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "postscript/HexEncode.h"

namespace ps {

// 32-bit pixels stored blue, green, red, reserved: six digits per pixel, in
// the order red, green, blue, for every whole pixel of the data, in the
// order of the data. A trailing part of a pixel is not written.
std::string ColourPixelText(std::span<const uint8_t> pixels);
// The same text in buffer, which is kept for the next image; valid until the
// buffer is used again.
std::string_view ColourPixelText(std::span<const uint8_t> pixels, TextBuffer* buffer);

// One-bit rows of ((width + 31) / 32) * 4 bytes: the first (width + 7) / 8
// bytes of each of the rows, the padding after them dropped and the bits past
// the last pixel written as they lie. With invert every bit is written
// inverted (the data itself is not touched). Returns false and leaves out
// empty when width or rows is not positive or the data holds fewer than rows
// whole rows: a short text would let the image read the page's next lines as
// pixels.
bool MonoPixelText(std::span<const uint8_t> pixels, int32_t width, int32_t rows, bool invert,
                   std::string* out);
// The same text in buffer, kept for the next image; *text is empty on false.
bool MonoPixelText(std::span<const uint8_t> pixels, int32_t width, int32_t rows, bool invert, TextBuffer* buffer,
                   std::string_view* text);

// Bytes of a padded one-bit row, 0 when width is not positive.
size_t MonoRowBytes(int32_t width);

}  // namespace ps
