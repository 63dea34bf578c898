#include "platform/gdi/Dib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/gdi/DibInternal.h"

namespace gdi {
namespace {

// The 20 static colours of the default palette, which DIB_PAL_COLORS indices
// refer to in a context that has no palette of its own.
constexpr RGBQUAD kDefaultPalette[20] = {
    {0, 0, 0, 0},       {0, 0, 128, 0},     {0, 128, 0, 0},     {0, 128, 128, 0},
    {128, 0, 0, 0},     {128, 0, 128, 0},   {128, 128, 0, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {240, 202, 166, 0}, {240, 251, 255, 0}, {164, 160, 160, 0},
    {128, 128, 128, 0}, {0, 0, 255, 0},     {0, 255, 0, 0},     {0, 255, 255, 0},
    {255, 0, 0, 0},     {255, 0, 255, 0},   {255, 255, 0, 0},   {255, 255, 255, 0},
};

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }

DibResult Fail(std::string why) { return {false, std::move(why)}; }

constexpr int64_t kMaxDimension = 1 << 20;

// Channel extraction for bit-field pixels: the masked value scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  explicit Channel(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  uint32_t Extract(uint32_t pixel) const {
    if (max == 0) return 0;
    uint32_t v = (pixel & mask) >> shift;
    if (max == 255) return v;
    return static_cast<uint32_t>((uint64_t{v} * 255 + max / 2) / max);
  }
};

uint32_t QuadToPixel(const RGBQUAD& q) {
  return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
}

}  // namespace

size_t DibStride(int64_t width, int bitCount) {
  if (width <= 0 || bitCount <= 0 || width > kMaxDimension) return 0;
  uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(bitCount);
  return static_cast<size_t>((bits + 31) / 32 * 4);
}

size_t DibInfoSize(const void* info, UINT usage) {
  // Read as far as the header says, step by step: first its size, then the
  // header, then whatever masks and colour table it announces.
  const auto* p = static_cast<const uint8_t*>(info);
  uint32_t headerSize = ReadU32(p);
  if (headerSize == 12) {
    uint16_t bitCount = ReadU16(p + 10);
    size_t entries = bitCount <= 8 ? (size_t{1} << bitCount) : 0;
    return 12 + entries * (usage == DIB_PAL_COLORS ? 2 : 3);
  }
  if (headerSize < 40 || headerSize > 4096) return 0;
  uint16_t bitCount = ReadU16(p + 14);
  uint32_t compression = ReadU32(p + 16);
  uint32_t used = ReadU32(p + 32);
  size_t masks = 0;
  if (headerSize == 40 && compression == BI_BITFIELDS) masks = 12;
  if (headerSize == 40 && compression == kBiAlphaBitfields) masks = 16;
  size_t entries = 0;
  if (bitCount <= 8) {
    size_t full = size_t{1} << bitCount;
    entries = (used == 0 || used > full) ? full : used;
  }
  return headerSize + masks + entries * (usage == DIB_PAL_COLORS ? 2 : 4);
}

DibResult ReadDibFormat(std::span<const uint8_t> info, UINT usage, DibFormat* format) {
  *format = DibFormat{};
  if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return Fail("unknown colour usage");
  if (info.size() < 4) return Fail("bitmap header shorter than its size field");
  const uint8_t* p = info.data();
  uint32_t headerSize = ReadU32(p);
  int64_t width = 0, height = 0;
  uint16_t bitCount = 0;
  uint32_t compression = BI_RGB, sizeImage = 0, used = 0;
  bool core = headerSize == 12;
  if (core) {
    if (info.size() < 12) return Fail("bitmap core header truncated");
    width = ReadU16(p + 4);
    height = ReadU16(p + 6);
    bitCount = ReadU16(p + 10);
  } else {
    if (headerSize < 40 || headerSize > 4096) return Fail("unknown bitmap header size " + std::to_string(headerSize));
    if (info.size() < headerSize) return Fail("bitmap header truncated");
    width = ReadI32(p + 4);
    height = ReadI32(p + 8);
    bitCount = ReadU16(p + 14);
    compression = ReadU32(p + 16);
    sizeImage = ReadU32(p + 20);
    used = ReadU32(p + 32);
  }
  if (width <= 0 || width > kMaxDimension) return Fail("bitmap width out of range");
  if (height == 0 || height > kMaxDimension || height < -kMaxDimension) return Fail("bitmap height out of range");
  if (compression == BI_JPEG || compression == BI_PNG) return Fail("JPEG and PNG bitmaps are not decoded here");
  switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return Fail("unsupported bit count " + std::to_string(bitCount));
  }
  switch (compression) {
    case BI_RGB: break;
    case BI_RLE8:
      if (bitCount != 8) return Fail("RLE8 needs 8 bits per pixel");
      break;
    case BI_RLE4:
      if (bitCount != 4) return Fail("RLE4 needs 4 bits per pixel");
      break;
    case BI_BITFIELDS:
    case kBiAlphaBitfields:
      if (bitCount != 16 && bitCount != 32) return Fail("bit-field masks need 16 or 32 bits per pixel");
      break;
    default: return Fail("unsupported compression " + std::to_string(compression));
  }
  bool rle = compression == BI_RLE8 || compression == BI_RLE4;
  if (rle && height < 0) return Fail("RLE bitmaps cannot be top-down");

  format->width = static_cast<int32_t>(width);
  format->height = static_cast<int32_t>(height < 0 ? -height : height);
  format->topDown = height < 0;
  format->bitCount = bitCount;
  format->compression = compression == kBiAlphaBitfields ? BI_BITFIELDS : compression;
  format->headerSize = headerSize;
  format->stride = DibStride(width, bitCount);
  uint64_t full = uint64_t{format->stride} * static_cast<uint64_t>(format->height);
  if (full > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return Fail("bitmap too large");
  if (rle) {
    if (sizeImage == 0) return Fail("RLE bitmap without its data size");
    format->imageSize = sizeImage;
  } else {
    format->imageSize = static_cast<size_t>(full);
  }

  // Masks: defaults for the uncompressed forms, then those the header brings.
  size_t offset = core ? 12 : headerSize;
  if (bitCount == 16) {
    format->masks[0] = 0x7C00;
    format->masks[1] = 0x03E0;
    format->masks[2] = 0x001F;
  } else if (bitCount == 32 || bitCount == 24) {
    format->masks[0] = 0x00FF0000;
    format->masks[1] = 0x0000FF00;
    format->masks[2] = 0x000000FF;
  }
  if (compression == BI_BITFIELDS || compression == kBiAlphaBitfields) {
    size_t count = compression == kBiAlphaBitfields ? 4 : 3;
    size_t at = 40;
    if (headerSize == 40) {
      at = offset;
      offset += count * 4;
    } else if (headerSize >= 56) {
      count = 4;
    } else if (headerSize < 52) {
      return Fail("bitmap header too short for its masks");
    }
    if (info.size() < at + count * 4) return Fail("bit-field masks truncated");
    for (size_t i = 0; i < count; ++i) format->masks[i] = ReadU32(p + at + 4 * i);
    format->hasAlphaMask = count == 4 && format->masks[3] != 0;
  }

  // Colour table.
  size_t entries = 0;
  if (bitCount <= 8) {
    size_t fullTable = size_t{1} << bitCount;
    entries = (used == 0 || used > fullTable) ? fullTable : used;
  }
  size_t entrySize = usage == DIB_PAL_COLORS ? 2 : (core ? 3 : 4);
  if (info.size() < offset) return Fail("bit-field masks truncated");
  // Writers often store fewer entries than a biClrUsed of 0 announces; the
  // entries the data does not hold are black, as no pixel should use them.
  size_t present = std::min(entries, (info.size() - offset) / entrySize);
  format->colors.assign(entries, RGBQUAD{0, 0, 0, 0});
  for (size_t i = 0; i < present; ++i) {
    const uint8_t* e = p + offset + i * entrySize;
    if (usage == DIB_PAL_COLORS) {
      uint16_t index = ReadU16(e);
      format->colors[i] = index < 20 ? kDefaultPalette[index] : RGBQUAD{0, 0, 0, 0};
    } else {
      format->colors[i] = RGBQUAD{e[0], e[1], e[2], 0};
    }
  }
  format->infoSize = offset + present * entrySize;
  return {true, {}};
}

namespace {

// Sets the pixel at top-down (x, y) of the requested rectangle, if inside.
struct RectSink {
  const DibFormat& format;
  int32_t left, top, right, bottom;
  DecodedDib* out;

  bool Contains(int64_t x, int64_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  size_t At(int64_t x, int64_t y) const {
    return static_cast<size_t>((y - top) * (right - left) + (x - left));
  }
  void PutIndex(int64_t x, int64_t y, uint8_t index) {
    if (!Contains(x, y)) return;
    size_t at = At(x, y);
    out->indices[at] = index;
    out->pixels[at] = index < format.colors.size() ? QuadToPixel(format.colors[index]) : 0;
    if (!out->drawn.empty()) out->drawn[at] = 1;
  }
};

DibResult DecodeRle(const DibFormat& format, std::span<const uint8_t> bits, RectSink& sink) {
  bool four = format.compression == BI_RLE4;
  size_t n = std::min(bits.size(), format.imageSize);
  const uint8_t* p = bits.data();
  size_t i = 0;
  int64_t x = 0, row = 0;  // row counts from the bottom
  int64_t h = format.height;
  auto put = [&](uint8_t index) {
    if (x < format.width) sink.PutIndex(x, h - 1 - row, index);
    ++x;
  };
  while (i + 2 <= n && row < h) {
    uint8_t count = p[i], value = p[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count; ++k) {
        if (four) put(static_cast<uint8_t>((k & 1) ? (value & 0x0F) : (value >> 4)));
        else put(value);
      }
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      if (i + 2 > n) break;
      x += p[i];
      row += p[i + 1];
      i += 2;
    } else {  // absolute run of `value` pixels, padded to 16 bits
      size_t bytes = four ? (value + 1u) / 2 : value;
      size_t padded = (bytes + 1) & ~size_t{1};
      if (n - i < bytes) return Fail("RLE absolute run past the end of the data");
      for (int k = 0; k < value; ++k) {
        if (four) {
          uint8_t b = p[i + static_cast<size_t>(k / 2)];
          put(static_cast<uint8_t>((k & 1) ? (b & 0x0F) : (b >> 4)));
        } else {
          put(p[i + static_cast<size_t>(k)]);
        }
      }
      i += std::min(padded, n - i);
    }
  }
  return {true, {}};
}

}  // namespace

DibResult DecodeDibRect(const DibFormat& format, std::span<const uint8_t> bits, int32_t left,
                        int32_t top, int32_t right, int32_t bottom, DecodedDib* out) {
  *out = DecodedDib{};
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, format.width);
  bottom = std::min(bottom, format.height);
  if (left >= right || top >= bottom) return Fail("empty source rectangle");
  uint64_t count = uint64_t(right - left) * uint64_t(bottom - top);
  if (count > kMaxDecodedPixels) return Fail("bitmap too large to decode");
  bool rle = format.compression == BI_RLE8 || format.compression == BI_RLE4;
  if (!rle) {
    // The data must reach the last needed byte of the farthest needed row
    // before anything is allocated for it.
    size_t farthest = static_cast<size_t>(format.topDown ? bottom - 1 : format.height - 1 - top);
    size_t need = (static_cast<size_t>(right) * format.bitCount + 7) / 8;
    if (bits.size() < need || (bits.size() - need) / format.stride < farthest) {
      return Fail("pixel data ends before the bitmap's last row");
    }
  }
  out->width = right - left;
  out->height = bottom - top;
  out->pixels.assign(static_cast<size_t>(count), 0);
  bool indexed = format.bitCount <= 8;
  if (indexed) out->indices.assign(static_cast<size_t>(count), 0);
  RectSink sink{format, left, top, right, bottom, out};

  if (rle) {
    out->drawn.assign(static_cast<size_t>(count), 0);
    return DecodeRle(format, bits, sink);
  }

  // Bytes of a row up to the last pixel the rectangle needs.
  size_t need = (static_cast<size_t>(right) * format.bitCount + 7) / 8;
  Channel r(format.masks[0]), g(format.masks[1]), b(format.masks[2]), a(format.masks[3]);
  bool rawBgrx = format.bitCount == 32 && format.masks[0] == 0x00FF0000 && format.masks[1] == 0x0000FF00 &&
                 format.masks[2] == 0x000000FF && !format.hasAlphaMask;
  out->hasAlpha = format.bitCount == 32 && (rawBgrx || format.hasAlphaMask);
  for (int32_t y = top; y < bottom; ++y) {
    size_t memoryRow = static_cast<size_t>(format.topDown ? y : format.height - 1 - y);
    size_t start = memoryRow * format.stride;
    if (start > bits.size() || bits.size() - start < need) {
      return Fail("pixel data ends before row " + std::to_string(y));
    }
    const uint8_t* row = bits.data() + start;
    uint32_t* dst = out->pixels.data() + static_cast<size_t>(y - top) * static_cast<size_t>(out->width);
    for (int32_t x = left; x < right; ++x, ++dst) {
      size_t ux = static_cast<size_t>(x);
      switch (format.bitCount) {
        case 1: case 4: case 8: {
          size_t bit = ux * format.bitCount;
          unsigned shift = static_cast<unsigned>(8 - format.bitCount - bit % 8);
          uint8_t index = static_cast<uint8_t>((row[bit / 8] >> shift) & ((1u << format.bitCount) - 1));
          sink.PutIndex(x, y, index);
          break;
        }
        case 16: {
          uint32_t v = ReadU16(row + 2 * ux);
          *dst = (r.Extract(v) << 16) | (g.Extract(v) << 8) | b.Extract(v) | (a.Extract(v) << 24);
          break;
        }
        case 24: {
          const uint8_t* q = row + 3 * ux;
          *dst = (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0];
          break;
        }
        case 32: {
          uint32_t v = ReadU32(row + 4 * ux);
          *dst = rawBgrx ? v : ((r.Extract(v) << 16) | (g.Extract(v) << 8) | b.Extract(v) | (a.Extract(v) << 24));
          break;
        }
        default: break;
      }
    }
  }
  return {true, {}};
}

DibResult DecodeDib(const DibFormat& format, std::span<const uint8_t> bits, DecodedDib* out) {
  return DecodeDibRect(format, bits, 0, 0, format.width, format.height, out);
}

DibResult DecodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, UINT usage,
                    DecodedDib* out) {
  DibFormat format;
  DibResult result = ReadDibFormat(info, usage, &format);
  if (!result.ok) return result;
  return DecodeDib(format, bits, out);
}

}  // namespace gdi
