/*
 * Turns a bitmap header into a checked DibFormat, then decodes the pixel data onto bins of source
 * columns and rows, one output pixel per pair of bins. DecodeDib and DecodeDibRect clip to the
 * bitmap and build one-pixel bins, so plain and averaged decodes end in the same DecodeDibBinned.
 * There two Axis objects answer which bin holds a coordinate, and one BinnedOutput takes the
 * pixels, either from DecodeRle or from the loop over uncompressed rows. A decoder must announce a
 * source row with BeginRow before it adds pixels, and call Finish at the end, or the last row of
 * averages stays unwritten.
 */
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

// Copies the bytes because header fields and pixels may lie at addresses not aligned for a
// uint32_t. The value takes the host's byte order, so the stored little-endian fields read
// correctly on a little-endian host.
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

// The largest width or height accepted, 1048576. A row of 32-bit pixels then stays at or below 4
// MiB, so stride arithmetic cannot overflow.
constexpr int64_t kMaxDimension = 1 << 20;

// Channel extraction for bit-field pixels: the masked value scaled to 8 bits.
struct Channel {
  // A zero mask leaves max at 0, which makes Extract give 0 for that channel, as for an alpha
  // channel the format does not have.
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  // Mask 0x03E0 gives shift 5 and max 31. A zero mask returns early, since countr_zero would give
  // 32 and shifting a 32-bit value by 32 is undefined.
  explicit Channel(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  uint32_t Extract(uint32_t pixel) const {
    if (max == 0) return 0;
    uint32_t v = (pixel & mask) >> shift;
    if (max == 255) return v;
    // Scales to 0..255 with rounding: a 5-bit value of 16 gives (16 * 255 + 15) / 31 = 132, and 31
    // gives 255. The product is 64-bit because a wide mask times 255 does not fit 32 bits.
    return static_cast<uint32_t>((uint64_t{v} * 255 + max / 2) / max);
  }
};

// The quad's reserved byte is dropped, so colours from a table have alpha 0.
uint32_t QuadToPixel(const RGBQUAD& q) {
  return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
}

}  // namespace

// Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, 16 bytes. A width or bit count outside the accepted range gives 0, which callers must not
// divide by.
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
  // The 12-byte core header keeps its bit count at offset 10 and has no count of used colours, so
  // its table has the full size: at 8 bits with RGB entries, 12 + 256 * 3 = 780 bytes.
  if (headerSize == 12) {
    uint16_t bitCount = ReadU16(p + 10);
    size_t entries = bitCount <= 8 ? (size_t{1} << bitCount) : 0;
    return 12 + entries * (usage == DIB_PAL_COLORS ? 2 : 3);
  }
  if (headerSize < 40 || headerSize > 4096) return 0;
  uint16_t bitCount = ReadU16(p + 14);
  uint32_t compression = ReadU32(p + 16);
  uint32_t used = ReadU32(p + 32);
  // Masks add to the size only after a 40-byte header; longer headers hold them within their own
  // size, and counting them again would put the colour table too far on.
  size_t masks = 0;
  if (headerSize == 40 && compression == BI_BITFIELDS) masks = 12;
  if (headerSize == 40 && compression == kBiAlphaBitfields) masks = 16;
  size_t entries = 0;
  if (bitCount <= 8) {
    size_t full = size_t{1} << bitCount;
    // A used count of 0 means a full table, and a larger count than the bit depth can address is
    // cut to it: 300 at 8 bits becomes 256. ReadDibFormat applies the same rule.
    entries = (used == 0 || used > full) ? full : used;
  }
  return headerSize + masks + entries * (usage == DIB_PAL_COLORS ? 2 : 4);
}

// Checks the sizes before each group of reads, and the ranges before anything is derived from
// them. A failure late in the function can leave format partly filled, so use it only when the
// result is ok.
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
    // Core dimensions are unsigned 16-bit numbers, so a core bitmap cannot be top-down.
    width = ReadU16(p + 4);
    height = ReadU16(p + 6);
    bitCount = ReadU16(p + 10);
  } else {
    if (headerSize < 40 || headerSize > 4096) return Fail("unknown bitmap header size " + std::to_string(headerSize));
    if (info.size() < headerSize) return Fail("bitmap header truncated");
    // Dimensions are held in 64 bits, so even the most negative 32-bit height can be compared and
    // negated without overflow.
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
  // Both bit-field forms are stored as BI_BITFIELDS, so decoding has one case to handle. The local
  // compression keeps the difference, which the mask count below still depends on.
  format->compression = compression == kBiAlphaBitfields ? BI_BITFIELDS : compression;
  format->headerSize = headerSize;
  format->stride = DibStride(width, bitCount);
  uint64_t full = uint64_t{format->stride} * static_cast<uint64_t>(format->height);
  // Each side may pass its own limit while the product does not: 2^20 by 2^20 at 32 bits would be
  // 2^42 bytes. RLE bitmaps are held to the same limit, although their data may be much shorter.
  if (full > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return Fail("bitmap too large");
  if (rle) {
    // The length of run-length data cannot be worked out from the dimensions, so the header has to
    // state it.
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
  // After a 40-byte header the masks follow it and push the colour table back by 12 or 16 bytes.
  // Longer headers hold them at offset 40, so offset stays as it is: three masks from 52 bytes on,
  // four from 56.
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
    // A fourth mask of zero counts as no alpha, so such 32-bit data can still take the path that
    // copies pixels unchanged.
    format->hasAlphaMask = count == 4 && format->masks[3] != 0;
  }

  // Colour table.
  size_t entries = 0;
  if (bitCount <= 8) {
    size_t fullTable = size_t{1} << bitCount;
    entries = (used == 0 || used > fullTable) ? fullTable : used;
  }
  size_t entrySize = usage == DIB_PAL_COLORS ? 2 : (core ? 3 : 4);
  // The subtraction below is unsigned: an offset past the end of the span would wrap and make
  // every entry seem present.
  if (info.size() < offset) return Fail("bit-field masks truncated");
  // Writers often store fewer entries than a biClrUsed of 0 announces; the
  // entries the data does not hold are black, as no pixel should use them.
  size_t present = std::min(entries, (info.size() - offset) / entrySize);
  // The table gets its announced size first and the entries found are then written over it, so the
  // rest stay black.
  format->colors.assign(entries, RGBQUAD{0, 0, 0, 0});
  for (size_t i = 0; i < present; ++i) {
    const uint8_t* e = p + offset + i * entrySize;
    if (usage == DIB_PAL_COLORS) {
      uint16_t index = ReadU16(e);
      format->colors[i] = index < 20 ? kDefaultPalette[index] : RGBQUAD{0, 0, 0, 0};
    } else {
      // Entries start with blue, green, red whether they take 3 or 4 bytes. Reading just these
      // three serves both forms and ignores the reserved byte.
      format->colors[i] = RGBQUAD{e[0], e[1], e[2], 0};
    }
  }
  // Counts the entries found, not those announced, so infoSize never passes the end of info.
  format->infoSize = offset + present * entrySize;
  return {true, {}};
}

namespace {

// The bins of one axis, sorted and disjoint, with what a decode asks of them.
class Axis {
 public:
  // Keeps a view of the bins, not a copy, so the caller's array must outlive the Axis. One pass
  // settles whether each bin is a single pixel and whether some bin is empty or leaves [0, limit).
  Axis(std::span<const DibBin> bins, int32_t limit) : m_bins(bins), m_limit(limit) {
    for (const DibBin& b : bins) {
      if (b.end - b.first != 1) m_singletons = false;
      if (b.first < 0 || b.end > limit || b.first >= b.end) m_outside = true;
    }
  }
  size_t size() const { return m_bins.size(); }
  const DibBin& operator[](size_t i) const { return m_bins[i]; }
  bool Singletons() const { return m_singletons; }
  // Some bin reaches beyond the bitmap (or holds nothing).
  bool Outside() const { return m_outside; }
  // The bin's source pixels within the bitmap.
  int32_t First(size_t i) const { return std::max(m_bins[i].first, 0); }
  // For a bin wholly outside the bitmap First is not below End, so loops from one to the other do
  // nothing.
  int32_t End(size_t i) const { return std::min(m_bins[i].end, m_limit); }
  // The first bin that ends after x, or size().
  size_t FirstEndingAfter(int64_t x) const {
    // The binary search relies on ascending ends. With bins [0,4) and [4,8), x = 3 gives bin 0 and
    // x = 4 gives bin 1, as an end is exclusive.
    return static_cast<size_t>(std::upper_bound(m_bins.begin(), m_bins.end(), x,
                                                [](int64_t v, const DibBin& b) { return v < b.end; }) -
                               m_bins.begin());
  }
  // The bin that holds x, or size().
  size_t Holding(int64_t x) const {
    const size_t i = FirstEndingAfter(x);
    // The bin found may start after x when there is a gap between bins; x then belongs to none.
    return i < m_bins.size() && m_bins[i].first <= x ? i : m_bins.size();
  }
  // Source pixels of the whole bin, inside the bitmap or not.
  uint64_t Span(size_t i) const { return static_cast<uint64_t>(std::max(m_bins[i].end - m_bins[i].first, 0)); }

 private:
  std::span<const DibBin> m_bins;
  int32_t m_limit;
  bool m_singletons = true;
  bool m_outside = false;
};

// Where decoded source pixels go: straight to their output pixel when every
// bin is one source pixel, else into the sums of the row of bins being
// decoded, which becomes output pixels once its last source row is done.
class BinnedOutput {
 public:
  // Sizes the output and settles the mode for the whole decode. format and both axes are kept by
  // reference and must outlive this object.
  BinnedOutput(const DibFormat& format, const Axis& columns, const Axis& rows, bool rle, DecodedDib* out)
      : m_format(format), m_columns(columns), m_rows(rows), m_out(out), m_direct(columns.Singletons() && rows.Singletons()) {
    const size_t count = columns.size() * rows.size();
    out->width = static_cast<int32_t>(columns.size());
    out->height = static_cast<int32_t>(rows.size());
    out->pixels.assign(count, 0);
    if (format.bitCount <= 8) out->indices.assign(count, 0);
    // Marks are needed when pixels can stay undrawn: run-length data may skip some, and a bin may
    // reach outside the bitmap. Otherwise drawn stays empty, which readers take as everything
    // drawn.
    if (rle || columns.Outside() || rows.Outside()) out->drawn.assign(count, 0);
    if (!m_direct) {
      // One row of sums is enough, because a row of bins is written out before the next one
      // starts.
      m_sums.assign(columns.size(), Sum{});
      if (!out->drawn.empty()) out->coverage.assign(count, 0);
    }
  }

  // The source row y (top-down) comes next; false when no bin needs it.
  bool BeginRow(int64_t y) {
    // Source rows may come upwards or downwards, but the rows of one bin must come together.
    // Returning to a bin already flushed would replace its average with one of the later rows
    // alone.
    const size_t bin = m_rows.Holding(y);
    if (bin != m_row) {
      Flush();
      m_row = bin;
    }
    return m_row < m_rows.size();
  }

  // n pixels of one value in column bin `column` of the present row.
  void Add(size_t column, uint32_t argb, uint8_t index, uint64_t n) {
    // AddRun may pass a count of zero. In direct mode that would otherwise overwrite the pixel
    // with the wrong one of the two values.
    if (n == 0) return;
    if (m_direct) {
      const size_t at = m_row * m_columns.size() + column;
      m_out->pixels[at] = argb;
      if (!m_out->indices.empty()) m_out->indices[at] = index;
      if (!m_out->drawn.empty()) m_out->drawn[at] = 1;
      return;
    }
    Sum& s = m_sums[column];
    // First means first in the order of decoding, which for run-length data is the lowest row of
    // the bin.
    if (s.count == 0) s.firstIndex = index;
    // Each colour byte is summed apart and weighted by n, so a long run costs one step per bin.
    for (int c = 0; c < 4; ++c) s.channel[c] += n * ((argb >> (8 * c)) & 0xFF);
    s.count += n;
    if (index != 0) s.ones += n;
    m_pending = true;
  }

  // The n pixels from column x of the present row, of value (v0, v1) at
  // even and odd offsets from x (RLE4 runs alternate two values).
  void AddRun(int64_t x, int64_t n, uint8_t v0, uint8_t v1) {
    const int64_t end = x + n;
    // Starts at the first bin the run can touch and stops at the first that begins after it, so
    // bins elsewhere cost nothing.
    for (size_t b = m_columns.FirstEndingAfter(x); b < m_columns.size() && m_columns[b].first < end; ++b) {
      const int64_t a = std::max<int64_t>(x, m_columns.First(b));
      const int64_t e = std::min<int64_t>(end, m_columns.End(b));
      if (a >= e) continue;
      // Offsets from x in [a - x, e - x): how many are even.
      const int64_t evens = (e - x + 1) / 2 - (a - x + 1) / 2;
      // With x = 10 and a bin [13,16) the offsets are 3, 4 and 5: (6 + 1) / 2 - (3 + 1) / 2 = 1 is
      // even, so v0 counts once and v1 twice. A one-pixel bin gets a nonzero count from just one
      // of the two calls.
      Add(b, Color(v0), v0, static_cast<uint64_t>(evens));
      if (v1 != v0 || evens != e - a) Add(b, Color(v1), v1, static_cast<uint64_t>(e - a - evens));
    }
  }

  uint32_t Color(uint8_t index) const {
    return index < m_format.colors.size() ? QuadToPixel(m_format.colors[index]) : 0;
  }

  void Finish() { Flush(); }

 private:
  struct Sum {
    uint64_t channel[4] = {0, 0, 0, 0};
    uint64_t count = 0;
    uint64_t ones = 0;
    uint8_t firstIndex = 0;
  };

  void Flush() {
    // Nothing is written in direct mode, when no pixel came since the last flush, or when the
    // present row lies in no bin. The last two also cover the call before the first row.
    if (m_direct || !m_pending || m_row >= m_rows.size()) return;
    m_pending = false;
    const uint64_t height = m_rows.Span(m_row);
    for (size_t b = 0; b < m_sums.size(); ++b) {
      Sum& s = m_sums[b];
      // A bin that got no pixels keeps the zeros of its allocation: black, not drawn, coverage 0.
      if (s.count == 0) continue;
      const size_t at = m_row * m_columns.size() + b;
      uint32_t v = 0;
      // Averages over the pixels drawn, not over the bin's area, so skipped pixels do not darken
      // it. Half is added to round: 10 and 11 give (21 + 1) / 2 = 11.
      for (int c = 0; c < 4; ++c) v |= static_cast<uint32_t>((s.channel[c] + s.count / 2) / s.count) << (8 * c);
      m_out->pixels[at] = v;
      // A one-bit block is the bit most of its pixels have.
      if (!m_out->indices.empty())
        m_out->indices[at] = m_format.bitCount == 1 && 2 * s.ones != s.count ? (2 * s.ones > s.count ? 1 : 0) : s.firstIndex;
      if (!m_out->drawn.empty()) {
        m_out->drawn[at] = 1;
        // The area includes the part of the bin beyond the bitmap, which lowers its coverage. With
        // 4 of 16 pixels drawn it is (1020 + 8) / 16 = 64. The lower bound of 1 keeps a faintly
        // covered bin, such as 1 pixel of 1024, apart from one nothing drew.
        const uint64_t area = m_columns.Span(b) * height;
        m_out->coverage[at] = static_cast<uint8_t>(std::clamp<uint64_t>((255 * s.count + area / 2) / area, 1, 255));
      }
      // Cleared for the next row of bins, which uses the same sums.
      s = Sum{};
    }
  }

  const DibFormat& m_format;
  const Axis& m_columns;
  const Axis& m_rows;
  DecodedDib* m_out;
  bool m_direct;
  std::vector<Sum> m_sums;
  // No bin has this index, so the first BeginRow that finds a bin sees a change.
  size_t m_row = static_cast<size_t>(-1);
  bool m_pending = false;
};

// Run-length data in its own order, bottom row first: each run goes to the
// bins it falls in, at the cost of the run, not of the pixels it claims.
DibResult DecodeRle(const DibFormat& format, std::span<const uint8_t> bits, BinnedOutput& sink) {
  const bool four = format.compression == BI_RLE4;
  // Reads no further than the span or the size the header states, whichever is shorter.
  const size_t n = std::min(bits.size(), format.imageSize);
  const uint8_t* p = bits.data();
  size_t i = 0;
  int64_t x = 0, row = 0;  // row counts from the bottom
  const int64_t h = format.height, w = format.width;
  // wanted says whether some bin needs the present row. Rows that none needs are still parsed,
  // since the position of later data depends on them.
  bool wanted = sink.BeginRow(h - 1);
  // Commands are two bytes long. A single byte left over ends the decode without an error, as does
  // a row above the top of the bitmap.
  while (i + 2 <= n && row < h) {
    const uint8_t count = p[i], value = p[i + 1];
    i += 2;
    if (count > 0) {
      // In RLE4 a run alternates the two halves of its byte: value 0x3A gives 3, 10, 3, 10 and so
      // on.
      const uint8_t v0 = four ? static_cast<uint8_t>(value >> 4) : value;
      const uint8_t v1 = four ? static_cast<uint8_t>(value & 0x0F) : value;
      // The run is cut at the right edge, but x still advances by the full count, so the rest of
      // an overlong line is dropped and does not wrap into the next.
      if (wanted && x < w) sink.AddRun(x, std::min<int64_t>(count, w - x), v0, v1);
      x += count;
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      // A move without both of its bytes ends the picture quietly; what was drawn before it is
      // kept.
      if (i + 2 > n) break;
      x += p[i];
      row += p[i + 1];
      i += 2;
    } else {  // absolute run of `value` pixels, padded to 16 bits
      const size_t bytes = four ? (value + 1u) / 2 : value;
      const size_t padded = (bytes + 1) & ~size_t{1};
      // Just the pixel bytes must be there, not the padding. Five RLE4 pixels take 3 bytes padded
      // to 4, and the step over them below stops at n if the fourth is absent.
      if (n - i < bytes) return Fail("RLE absolute run past the end of the data");
      if (wanted) {
        for (int k = 0; k < value && x + k < w; ++k) {
          const uint8_t b = p[i + static_cast<size_t>(four ? k / 2 : k)];
          const uint8_t v = four ? static_cast<uint8_t>((k & 1) ? (b & 0x0F) : (b >> 4)) : b;
          sink.AddRun(x + k, 1, v, v);
        }
      }
      x += value;
      i += std::min(padded, n - i);
    }
    // These two commands can change the row. The test of row comes first, so the sink is not given
    // a row above the bitmap.
    if (value == 0 || value == 2) wanted = row < h && sink.BeginRow(h - 1 - row);
  }
  sink.Finish();
  return {true, {}};
}

}  // namespace

DibResult DecodeDibBinned(const DibFormat& format, std::span<const uint8_t> bits, std::span<const DibBin> columnBins,
                          std::span<const DibBin> rowBins, DecodedDib* out) {
  *out = DecodedDib{};
  // Both axes must be ascending and disjoint, as the binary searches and the single row of sums
  // depend on it. Gaps and empty bins are allowed.
  for (std::span<const DibBin> bins : {columnBins, rowBins})
    for (size_t i = 0; i < bins.size(); ++i)
      if (bins[i].first > bins[i].end || (i > 0 && bins[i].first < bins[i - 1].end))
        return Fail("bins out of order");
  if (columnBins.empty() || rowBins.empty()) return Fail("empty source rectangle");
  // Bounds the output, not the source, so a large bitmap can still be decoded onto few bins.
  if (uint64_t{columnBins.size()} * rowBins.size() > kMaxDecodedPixels) return Fail("bitmap too large to decode");
  const Axis columns(columnBins, format.width), rows(rowBins, format.height);
  const bool rle = format.compression == BI_RLE8 || format.compression == BI_RLE4;
  // The columns and rows any bin needs.
  int32_t left = format.width, right = 0, top = format.height, bottom = 0;
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns.First(i) < columns.End(i)) left = std::min(left, columns.First(i)), right = std::max(right, columns.End(i));
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows.First(i) < rows.End(i)) top = std::min(top, rows.First(i)), bottom = std::max(bottom, rows.End(i));
  // False when no bin on one of the axes meets the bitmap; the limits above start reversed and
  // then never cross over.
  const bool any = left < right && top < bottom;
  // Bytes of a row up to the last pixel any bin needs.
  const size_t need = (static_cast<size_t>(right) * format.bitCount + 7) / 8;
  if (!rle && any) {
    // The data must reach the last needed byte of the farthest needed row
    // before anything is allocated for it.
    const size_t farthest = static_cast<size_t>(format.topDown ? bottom - 1 : format.height - 1 - top);
    // Asks for farthest * stride + need bytes, but divides so that nothing can overflow. With
    // stride 16, need 15 and farthest 7, 127 bytes pass: the last row's padding may be absent.
    if (bits.size() < need || (bits.size() - need) / format.stride < farthest)
      return Fail("pixel data ends before the bitmap's last row");
  }
  BinnedOutput sink(format, columns, rows, rle, out);
  if (rle) return DecodeRle(format, bits, sink);

  Channel r(format.masks[0]), g(format.masks[1]), b(format.masks[2]), a(format.masks[3]);
  // Pixels already laid out like the output are copied whole, which also carries their reserved
  // byte into the alpha position.
  const bool rawBgrx = format.bitCount == 32 && format.masks[0] == 0x00FF0000 && format.masks[1] == 0x0000FF00 &&
                       format.masks[2] == 0x000000FF && !format.hasAlphaMask;
  out->hasAlpha = format.bitCount == 32 && (rawBgrx || format.hasAlphaMask);
  const auto add = [&](const uint8_t* row, size_t bin, size_t ux) {
    switch (format.bitCount) {
      case 1: case 4: case 8: {
        // The leftmost pixel is in the highest bits of a byte. At 4 bits, pixel 2 starts at bit 8
        // and is shifted by 4, the high half of byte 1; pixel 3 starts at bit 12 and is shifted by
        // 0, the low half.
        const size_t bit = ux * format.bitCount;
        const auto shift = static_cast<unsigned>(8 - format.bitCount - bit % 8);
        const auto index = static_cast<uint8_t>((row[bit / 8] >> shift) & ((1u << format.bitCount) - 1));
        sink.Add(bin, sink.Color(index), index, 1);
        break;
      }
      case 16: {
        const uint32_t v = ReadU16(row + 2 * ux);
        sink.Add(bin, (r.Extract(v) << 16) | (g.Extract(v) << 8) | b.Extract(v) | (a.Extract(v) << 24), 0, 1);
        break;
      }
      case 24: {
        const uint8_t* q = row + 3 * ux;
        sink.Add(bin, (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0], 0, 1);
        break;
      }
      case 32: {
        const uint32_t v = ReadU32(row + 4 * ux);
        sink.Add(bin, rawBgrx ? v : ((r.Extract(v) << 16) | (g.Extract(v) << 8) | b.Extract(v) | (a.Extract(v) << 24)), 0, 1);
        break;
      }
      default: break;
    }
  };
  for (size_t j = 0; j < rows.size(); ++j) {
    for (int32_t y = rows.First(j); y < rows.End(j); ++y) {
      // The result can be ignored, as y comes from a bin. The call is still needed to write out
      // the previous row of bins when j moves on.
      sink.BeginRow(y);
      // In bottom-up data of 10 rows, picture row 2 is memory row 10 - 1 - 2 = 7.
      const size_t memoryRow = static_cast<size_t>(format.topDown ? y : format.height - 1 - y);
      const size_t start = memoryRow * format.stride;
      // Also covers the case the earlier test leaves out, where rows are needed but no column bin
      // meets the bitmap.
      if (start > bits.size() || bits.size() - start < need) return Fail("pixel data ends before row " + std::to_string(y));
      const uint8_t* row = bits.data() + start;
      for (size_t i = 0; i < columns.size(); ++i)
        for (int32_t x = columns.First(i); x < columns.End(i); ++x) add(row, i, static_cast<size_t>(x));
    }
  }
  sink.Finish();
  return {true, {}};
}

// The rectangle is clipped first, so the output can be smaller than asked for: columns -3 to 5
// give 5 columns, starting at source column 0. Nothing left after clipping is an error, not an
// empty result.
DibResult DecodeDibRect(const DibFormat& format, std::span<const uint8_t> bits, int32_t left,
                        int32_t top, int32_t right, int32_t bottom, DecodedDib* out) {
  *out = DecodedDib{};
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, format.width);
  bottom = std::min(bottom, format.height);
  if (left >= right || top >= bottom) return Fail("empty source rectangle");
  // Tested here as well as in DecodeDibBinned, so an oversized request fails before the bins are
  // built.
  if (uint64_t(right - left) * uint64_t(bottom - top) > kMaxDecodedPixels) return Fail("bitmap too large to decode");
  std::vector<DibBin> columns, rows;
  columns.reserve(static_cast<size_t>(right - left));
  rows.reserve(static_cast<size_t>(bottom - top));
  for (int32_t x = left; x < right; ++x) columns.push_back({x, x + 1});
  for (int32_t y = top; y < bottom; ++y) rows.push_back({y, y + 1});
  return DecodeDibBinned(format, bits, columns, rows, out);
}

DibResult DecodeDib(const DibFormat& format, std::span<const uint8_t> bits, DecodedDib* out) {
  return DecodeDibRect(format, bits, 0, 0, format.width, format.height, out);
}

// A header error is returned as it is, before the pixel data is looked at and with out left
// untouched.
DibResult DecodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, UINT usage,
                    DecodedDib* out) {
  DibFormat format;
  DibResult result = ReadDibFormat(info, usage, &format);
  if (!result.ok) return result;
  return DecodeDib(format, bits, out);
}

// An empty range or a block below 1 gives no bins, which DecodeDibBinned reports as an empty
// source rectangle.
std::vector<DibBin> UniformBins(int32_t first, int32_t end, int32_t block) {
  std::vector<DibBin> bins;
  if (first >= end || block < 1) return bins;
  // The count is rounded up: 0 to 10 in blocks of 4 gives (10 + 3) / 4 = 3 bins, [0,4), [4,8) and
  // [8,10). The arithmetic is 64-bit because at + block can pass the largest int32_t near the end.
  bins.reserve(static_cast<size_t>((int64_t{end} - first + block - 1) / block));
  for (int64_t at = first; at < end; at += block)
    bins.push_back({static_cast<int32_t>(at), static_cast<int32_t>(std::min<int64_t>(at + block, end))});
  return bins;
}

}  // namespace gdi
