// Small DIBs built byte by byte for the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/win/WinTypes.h"

namespace gditest {

struct Dib {
  std::vector<uint8_t> info;
  std::vector<uint8_t> bits;
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

inline void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A BITMAPINFOHEADER (40 bytes), then masks, then colours (0x00RRGGBB).
inline std::vector<uint8_t> Header(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression = BI_RGB,
                                   std::initializer_list<uint32_t> masks = {},
                                   std::initializer_list<uint32_t> colours = {}, uint32_t sizeImage = 0) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bitCount;
  h.biCompression = compression;
  h.biSizeImage = sizeImage;
  h.biClrUsed = static_cast<uint32_t>(colours.size());
  std::vector<uint8_t> v(sizeof h);
  std::memcpy(v.data(), &h, sizeof h);
  for (uint32_t m : masks) PutU32(v, m);
  for (uint32_t c : colours) PutU32(v, c);
  return v;
}

// Pixel data from rows given top row first, each row's bytes unpadded;
// padded to 4 bytes and stored in the header's row order.
inline std::vector<uint8_t> Rows(std::initializer_list<std::vector<uint8_t>> rows, bool bottomUp) {
  std::vector<std::vector<uint8_t>> list(rows);
  if (bottomUp) std::vector<std::vector<uint8_t>>(list.rbegin(), list.rend()).swap(list);
  std::vector<uint8_t> out;
  for (auto& r : list) {
    out.insert(out.end(), r.begin(), r.end());
    while (out.size() % 4) out.push_back(0);
  }
  return out;
}

// A 32-bit pixel as a DIB stores it.
inline std::vector<uint8_t> Bgrx(std::initializer_list<uint32_t> rgb) {
  std::vector<uint8_t> v;
  for (uint32_t c : rgb) PutU32(v, c & 0x00FFFFFF);
  return v;
}

}  // namespace gditest
