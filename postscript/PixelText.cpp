#include "postscript/PixelText.h"

#include <limits>

namespace ps {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

inline char* PutByte(char* p, uint8_t b) {
  p[0] = kHexDigits[b >> 4];
  p[1] = kHexDigits[b & 0x0F];
  return p + 2;
}

}  // namespace

std::string ColourPixelText(std::span<const uint8_t> pixels) {
  size_t count = pixels.size() / 4;
  std::string text;
  text.resize(count * 6);
  char* p = text.data();
  const uint8_t* q = pixels.data();
  for (size_t i = 0; i < count; ++i, q += 4) {
    p = PutByte(p, q[2]);
    p = PutByte(p, q[1]);
    p = PutByte(p, q[0]);
  }
  return text;
}

size_t MonoRowBytes(int32_t width) {
  if (width <= 0) return 0;
  return (static_cast<size_t>(width) + 31) / 32 * 4;
}

bool MonoPixelText(std::span<const uint8_t> pixels, int32_t width, int32_t rows, bool invert, std::string* out) {
  out->clear();
  if (width <= 0 || rows <= 0) return false;
  size_t stride = MonoRowBytes(width);
  size_t used = (static_cast<size_t>(width) + 7) / 8;
  auto n = static_cast<size_t>(rows);
  if (pixels.size() / stride < n) return false;
  if (n > std::numeric_limits<size_t>::max() / (used * 2)) return false;
  out->resize(n * used * 2);
  char* p = out->data();
  uint8_t flip = invert ? 0xFF : 0x00;
  for (size_t row = 0; row < n; ++row) {
    const uint8_t* q = pixels.data() + row * stride;
    for (size_t i = 0; i < used; ++i) p = PutByte(p, static_cast<uint8_t>(q[i] ^ flip));
  }
  return true;
}

}  // namespace ps
