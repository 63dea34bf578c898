#include "postscript/PixelText.h"

#include <limits>

namespace ps {
namespace {

// Bytes of text for the rows of a one-bit image, 0 when they cannot be had.
size_t MonoTextBytes(std::span<const uint8_t> pixels, int32_t width, int32_t rows) {
  if (width <= 0 || rows <= 0) return 0;
  size_t stride = MonoRowBytes(width);
  size_t used = (static_cast<size_t>(width) + 7) / 8;
  auto n = static_cast<size_t>(rows);
  if (pixels.size() / stride < n) return 0;
  if (n > std::numeric_limits<size_t>::max() / (used * 2)) return 0;
  return n * used * 2;
}

void EncodeMonoRows(std::span<const uint8_t> pixels, int32_t width, size_t textBytes, bool invert, char* p) {
  size_t stride = MonoRowBytes(width);
  size_t used = (static_cast<size_t>(width) + 7) / 8;
  size_t n = textBytes / (used * 2);
  uint8_t flip = invert ? 0xFF : 0x00;
  for (size_t row = 0; row < n; ++row, p += used * 2) EncodeBytes(pixels.data() + row * stride, used, flip, p);
}

}  // namespace

std::string ColourPixelText(std::span<const uint8_t> pixels) {
  size_t count = pixels.size() / 4;
  std::string text;
  text.resize(count * 6);
  EncodeColourPixels(pixels.data(), count, text.data());
  return text;
}

std::string_view ColourPixelText(std::span<const uint8_t> pixels, TextBuffer* buffer) {
  size_t count = pixels.size() / 4;
  char* text = buffer->Reserve(count * 6);
  EncodeColourPixels(pixels.data(), count, text);
  return {text, count * 6};
}

size_t MonoRowBytes(int32_t width) {
  if (width <= 0) return 0;
  return (static_cast<size_t>(width) + 31) / 32 * 4;
}

bool MonoPixelText(std::span<const uint8_t> pixels, int32_t width, int32_t rows, bool invert, std::string* out) {
  out->clear();
  size_t bytes = MonoTextBytes(pixels, width, rows);
  if (bytes == 0) return false;
  out->resize(bytes);
  EncodeMonoRows(pixels, width, bytes, invert, out->data());
  return true;
}

bool MonoPixelText(std::span<const uint8_t> pixels, int32_t width, int32_t rows, bool invert, TextBuffer* buffer,
                   std::string_view* text) {
  *text = {};
  size_t bytes = MonoTextBytes(pixels, width, rows);
  if (bytes == 0) return false;
  char* p = buffer->Reserve(bytes);
  EncodeMonoRows(pixels, width, bytes, invert, p);
  *text = {p, bytes};
  return true;
}

}  // namespace ps
