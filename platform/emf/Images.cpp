#include "platform/emf/Images.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/emf/Player.h"
#include "platform/gdi/Dib.h"

namespace emf {
namespace {

void Say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

std::string Pixels(uint64_t width, uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// The sums of one row of blocks, owned by the caller: the decoders' error
// handlers jump past the destructors of what lives in their frames.
struct BinSums {
  std::vector<uint64_t> sums;
  std::vector<uint64_t> counts;
};

// Rows of 32-bit pixels, as a decoder hands them over top row first, summed
// onto the blocks of a part: one row of sums at a time. Plain data itself,
// so that a jump out of a decoder may leave it behind.
class RowBins {
 public:
  RowBins(const ImagePart& part, Image* image, BinSums* storage)
      : m_part(part), m_image(image), m_columns(Blocks(part.left, part.right, part.blockX)),
        m_sums(&storage->sums), m_counts(&storage->counts) {
    m_sums->assign(static_cast<size_t>(m_columns) * 4, 0);
    m_counts->assign(static_cast<size_t>(m_columns), 0);
    image->width = m_columns;
    image->height = Blocks(part.top, part.bottom, part.blockY);
    image->pixels.assign(static_cast<size_t>(image->width) * static_cast<size_t>(image->height), 0);
  }
  static int32_t Blocks(int32_t first, int32_t end, int32_t block) {
    return static_cast<int32_t>((int64_t{end} - first + block - 1) / block);
  }
  // False once no later row is needed.
  bool Wants(int32_t y) const { return y < m_part.bottom; }
  void AddRow(int32_t y, const uint32_t* row) {
    if (y < m_part.top || y >= m_part.bottom) return;
    const int32_t block = (y - m_part.top) / m_part.blockY;
    if (block != m_row) Flush();
    m_row = block;
    for (int32_t x = m_part.left; x < m_part.right; ++x) {
      const auto column = static_cast<size_t>((x - m_part.left) / m_part.blockX);
      const uint32_t p = row[x];
      for (int c = 0; c < 4; ++c) (*m_sums)[column * 4 + static_cast<size_t>(c)] += (p >> (8 * c)) & 0xFF;
      ++(*m_counts)[column];
    }
  }
  void Finish() { Flush(); }

 private:
  void Flush() {
    if (m_row < 0) return;
    uint32_t* out = m_image->pixels.data() + static_cast<size_t>(m_row) * static_cast<size_t>(m_columns);
    std::vector<uint64_t>& sums = *m_sums;
    std::vector<uint64_t>& counts = *m_counts;
    for (size_t i = 0; i < counts.size(); ++i) {
      const uint64_t n = counts[i];
      if (n == 0) continue;
      uint32_t v = 0;
      for (size_t c = 0; c < 4; ++c) v |= static_cast<uint32_t>((sums[i * 4 + c] + n / 2) / n) << (8 * c);
      out[i] = v;
      counts[i] = 0;
      for (size_t c = 0; c < 4; ++c) sums[i * 4 + c] = 0;
    }
    m_row = -1;
  }

  ImagePart m_part;
  Image* m_image;
  int32_t m_columns;
  std::vector<uint64_t>* m_sums;
  std::vector<uint64_t>* m_counts;
  int32_t m_row = -1;
};

// The part made of a whole image of width x height, or why it cannot be.
bool CheckPart(const ImagePart& part, int64_t width, int64_t height, std::string* why) {
  if (part.left < 0 || part.top < 0 || part.right > width || part.bottom > height || part.left >= part.right ||
      part.top >= part.bottom || part.blockX < 1 || part.blockY < 1) {
    Say(why, "the part asked for lies outside the bitmap's " + Pixels(static_cast<uint64_t>(width), static_cast<uint64_t>(height)));
    return false;
  }
  const uint64_t made = uint64_t(RowBins::Blocks(part.left, part.right, part.blockX)) *
                        uint64_t(RowBins::Blocks(part.top, part.bottom, part.blockY));
  if (made > kMaxImagePixels) {
    Say(why, "an image of " + std::to_string(made) + " pixels is more than this player makes");
    return false;
  }
  return true;
}

struct PngSource {
  std::span<const uint8_t> data;
  size_t at = 0;
};

void ReadPng(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->data.size() - src->at < length) png_error(png, "PNG data cut short");
  std::memcpy(out, src->data.data() + src->at, length);
  src->at += length;
}

void PngWarning(png_structp, png_const_charp) {}
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The pixels are read row by row up to the last row needed; what follows
// them (the end chunk, which some writers damage) is never looked at. Only
// plain data lives across libpng's jump: the caller owns every buffer.
struct PngBuffers {
  std::vector<uint32_t> row;
  std::vector<uint32_t> whole;     // interlaced images: every pass lands in it
  std::vector<png_bytep> rows;
  BinSums bins;
};

bool DecodePngInto(std::span<const uint8_t> data, const ImagePart* part, Image* image, PngBuffers* buffers,
                   std::string* why) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngSource src{data};
  // Set before a jump can happen; read after one.
  volatile bool sized = false;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (!sized) Say(why, "its PNG data does not decode");
    else Say(why, "its PNG data is damaged");
    return false;
  }
  png_set_read_fn(png, &src, ReadPng);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  sized = true;
  const ImagePart whole{0, 0, static_cast<int32_t>(std::min<png_uint_32>(w, INT32_MAX)),
                        static_cast<int32_t>(std::min<png_uint_32>(h, INT32_MAX)), 1, 1};
  const ImagePart& wanted = part ? *part : whole;
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX || !CheckPart(wanted, w, h, why)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (interlaced && uint64_t{w} * h > kMaxImagePixels) {
    // Every pass of an interlaced image lands all over it: it is decoded
    // whole or not at all.
    Say(why, "an interlaced PNG of " + Pixels(w, h) + " is too large to decode whole");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  int colorType = png_get_color_type(png, info);
  bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  image->hasAlpha = alpha;
  image->premultiplied = false;
  RowBins bins(wanted, image, &buffers->bins);
  if (interlaced) {
    buffers->whole.assign(size_t{w} * h, 0);
    buffers->rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
      buffers->rows[y] = reinterpret_cast<png_bytep>(buffers->whole.data() + size_t{y} * w);
    png_read_image(png, buffers->rows.data());
    for (png_uint_32 y = 0; y < h; ++y) bins.AddRow(static_cast<int32_t>(y), buffers->whole.data() + size_t{y} * w);
  } else {
    buffers->row.assign(w, 0);
    for (png_uint_32 y = 0; y < h && bins.Wants(static_cast<int32_t>(y)); ++y) {
      png_read_row(png, reinterpret_cast<png_bytep>(buffers->row.data()), nullptr);
      bins.AddRow(static_cast<int32_t>(y), buffers->row.data());
    }
  }
  bins.Finish();
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void JpegFail(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  std::longjmp(err->jump, 1);
}

void JpegQuiet(j_common_ptr, int) {}

// Only plain data lives across the jump: the decoder's state, the
// caller-owned buffers and the bins over them. With size only, the header
// is read and the size given; otherwise the part is decoded scan line by
// scan line.
struct JpegBuffers {
  std::vector<uint32_t> row;
  BinSums bins;
};

bool DecodeJpegInto(std::span<const uint8_t> data, const ImagePart* part, Image* image, JpegBuffers* buffers,
                    BitmapSize* size, std::string* why) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    Say(why, "its JPEG data does not decode");
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0 ||
      info.image_width > INT32_MAX || info.image_height > INT32_MAX) {
    jpeg_destroy_decompress(&info);
    Say(why, "its JPEG data has no image");
    return false;
  }
  if (size) {
    *size = {static_cast<int32_t>(info.image_width), static_cast<int32_t>(info.image_height)};
    jpeg_destroy_decompress(&info);
    return true;
  }
  const ImagePart whole{0, 0, static_cast<int32_t>(info.image_width), static_cast<int32_t>(info.image_height), 1, 1};
  const ImagePart& wanted = part ? *part : whole;
  if (!CheckPart(wanted, info.image_width, info.image_height, why)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&info);
  RowBins bins(wanted, image, &buffers->bins);
  std::vector<uint32_t>* row = &buffers->row;
  row->assign(info.output_width, 0);
  while (info.output_scanline < info.output_height && bins.Wants(static_cast<int32_t>(info.output_scanline))) {
    const auto y = static_cast<int32_t>(info.output_scanline);
    JSAMPROW line = reinterpret_cast<JSAMPROW>(row->data());
    jpeg_read_scanlines(&info, &line, 1);
    bins.AddRow(y, row->data());
  }
  bins.Finish();
  // The scan lines after the part are never decoded.
  jpeg_abort_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

uint32_t Compression(const RecordBitmap& bitmap) {
  if (bitmap.info.size() < 40) return BI_RGB;
  uint32_t compression;
  std::memcpy(&compression, bitmap.info.data() + 16, 4);
  return compression;
}

// The header of a DIB, its colour table resolved, its height cut to rows.
bool DibFormatOf(const RecordBitmap& bitmap, int32_t rows, const std::vector<COLORREF>* palette,
                 gdi::DibFormat* format, std::string* why) {
  const gdi::DibResult read =
      gdi::ReadDibFormat(bitmap.info, bitmap.usage == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS, format);
  if (!read.ok) {
    Say(why, read.error);
    return false;
  }
  if (palette && bitmap.usage == DIB_PAL_COLORS && !format->colors.empty() && format->headerSize >= 40) {
    // The table's 16-bit indices follow the header (and its masks).
    size_t at = format->headerSize + (format->headerSize == 40 && format->compression == BI_BITFIELDS ? 12 : 0);
    for (size_t i = 0; i < format->colors.size() && at + 2 * i + 2 <= bitmap.info.size(); ++i) {
      uint16_t index;
      std::memcpy(&index, bitmap.info.data() + at + 2 * i, 2);
      COLORREF c = index < palette->size() ? (*palette)[index] : 0;
      format->colors[i] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
    }
  }
  if (rows > 0 && rows < format->height && format->compression != BI_RLE8 && format->compression != BI_RLE4) {
    format->height = rows;
    format->imageSize = format->stride * static_cast<size_t>(rows);
  }
  return true;
}

}  // namespace

std::optional<DrawPart> PartForDraw(const RectD& source, const Matrix& toDevice, const RECT& bounds,
                                    const BitmapSize& size) {
  Matrix toImage;
  if (!IsFinite(toDevice) || !toDevice.Invert(&toImage)) return std::nullopt;
  // The output's area (its pixels' edges) in image pixels, a pixel more
  // around for the filters that look at neighbours.
  const double l = bounds.left - 0.5, t = bounds.top - 0.5, r = bounds.right - 0.5, b = bounds.bottom - 0.5;
  Path area;
  area.MoveTo(Apply(toImage, {l, t}));
  area.LineTo(Apply(toImage, {r, t}));
  area.LineTo(Apply(toImage, {r, b}));
  area.LineTo(Apply(toImage, {l, b}));
  const RectD seen = area.Bounds();
  DrawPart out;
  out.source = {std::max(source.left, seen.left - 1), std::max(source.top, seen.top - 1),
                std::min(source.right, seen.right + 1), std::min(source.bottom, seen.bottom + 1)};
  if (!(out.source.right > out.source.left && out.source.bottom > out.source.top)) return std::nullopt;
  const auto clampTo = [](double v, int32_t limit) {
    return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  ImagePart& part = out.part;
  part.left = clampTo(std::floor(out.source.left), size.width);
  part.top = clampTo(std::floor(out.source.top), size.height);
  part.right = clampTo(std::ceil(out.source.right), size.width);
  part.bottom = clampTo(std::ceil(out.source.bottom), size.height);
  if (part.left >= part.right || part.top >= part.bottom) {
    // Only what lies beyond the bitmap is seen, which is black whatever it
    // holds: one of its pixels stands for it.
    part = {0, 0, 1, 1, 1, 1};
    return out;
  }
  // Device pixels one image pixel spans along each of its axes.
  const double alongX = std::hypot(toDevice.m11, toDevice.m12), alongY = std::hypot(toDevice.m21, toDevice.m22);
  const auto block = [](double devicePerPixel, int32_t extent) {
    const double pixels = std::floor(1 / (kSourcePixelsPerDevicePixel * devicePerPixel));
    return static_cast<int32_t>(std::clamp(std::isfinite(pixels) ? pixels : 1.0, 1.0, static_cast<double>(extent)));
  };
  part.blockX = block(alongX, part.right - part.left);
  part.blockY = block(alongY, part.bottom - part.top);
  // The seen source rectangle (beyond the bitmap too) stays within what an
  // image may hold: coarser blocks where the output itself is that large.
  const double w = out.source.right - out.source.left, h = out.source.bottom - out.source.top;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const double made = std::ceil(w / part.blockX + 1) * std::ceil(h / part.blockY + 1);
    if (made <= static_cast<double>(kMaxImagePixels)) break;
    const double grow = std::sqrt(made / static_cast<double>(kMaxImagePixels));
    part.blockX = static_cast<int32_t>(std::min<double>(std::ceil(part.blockX * grow), part.right - part.left));
    part.blockY = static_cast<int32_t>(std::min<double>(std::ceil(part.blockY * grow), part.bottom - part.top));
  }
  return out;
}

ImagePtr DecodePng(std::span<const uint8_t> data, const ImagePart* part, std::string* why) {
  if (data.size() < 33 || std::memcmp(data.data(), kPngSignature, 8) != 0) {
    Say(why, "its PNG data has no PNG signature");
    return nullptr;
  }
  auto image = std::make_shared<Image>();
  PngBuffers buffers;
  if (!DecodePngInto(data, part, image.get(), &buffers, why)) return nullptr;
  return image;
}

ImagePtr DecodeJpeg(std::span<const uint8_t> data, const ImagePart* part, std::string* why) {
  auto image = std::make_shared<Image>();
  JpegBuffers buffers;
  if (!DecodeJpegInto(data, part, image.get(), &buffers, nullptr, why)) return nullptr;
  for (uint32_t& p : image->pixels) p |= 0xFF000000u;
  return image;
}

std::optional<BitmapSize> SizeOfBitmap(const RecordBitmap& bitmap, int32_t rows, std::string* why) {
  if (!bitmap.Present()) {
    Say(why, "it has no bitmap");
    return std::nullopt;
  }
  const uint32_t compression = Compression(bitmap);
  if (compression == BI_PNG) {
    const std::span<const uint8_t> d = bitmap.bits;
    if (d.size() < 33 || std::memcmp(d.data(), kPngSignature, 8) != 0 || std::memcmp(d.data() + 12, "IHDR", 4) != 0) {
      Say(why, "its PNG data has no PNG header");
      return std::nullopt;
    }
    const uint32_t w = BigEndian32(d.data() + 16), h = BigEndian32(d.data() + 20);
    if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) {
      Say(why, "its PNG header gives no size");
      return std::nullopt;
    }
    return BitmapSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
  }
  if (compression == BI_JPEG) {
    BitmapSize size;
    JpegBuffers buffers;
    Image unused;
    if (!DecodeJpegInto(bitmap.bits, nullptr, &unused, &buffers, &size, why)) return std::nullopt;
    return size;
  }
  gdi::DibFormat format;
  if (!DibFormatOf(bitmap, rows, nullptr, &format, why)) return std::nullopt;
  return BitmapSize{format.width, format.height};
}

namespace {

// A one-bit bitmap decoded onto blocks stays in its two colours, as the
// bitmap is: a block takes the darker where a quarter of its pixels or more
// have it (so that lines a pixel wide stay lines), the lighter elsewhere,
// and its bit is that colour's. Averages would make a black-and-white scan
// grey, and a plot of it a colour image.
void KeepTwoColours(const gdi::DibFormat& format, Image* image) {
  const auto colour = [&](size_t index) {
    if (index >= format.colors.size()) return uint32_t{0};
    const RGBQUAD& q = format.colors[index];
    return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
  };
  const uint32_t c0 = colour(0), c1 = colour(1);
  const auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  const auto brightness = [&](uint32_t c) { return channel(c, 16) + channel(c, 8) + channel(c, 0); };
  // The channel the two colours differ most in tells a block's share.
  int shift = 16, spread = 0;
  for (int at : {16, 8, 0}) {
    const int d = std::abs(channel(c1, at) - channel(c0, at));
    if (d > spread) spread = d, shift = at;
  }
  if (spread == 0) return;
  const bool oneDarker = brightness(c1) < brightness(c0);
  const uint32_t dark = oneDarker ? c1 : c0, light = oneDarker ? c0 : c1;
  image->bits.resize(image->pixels.size());
  for (size_t i = 0; i < image->pixels.size(); ++i) {
    if (image->drawn.size() == image->pixels.size() && image->drawn[i] == 0) continue;
    uint32_t& p = image->pixels[i];
    // Four times the dark share against the spread, with room for the
    // average's rounding.
    const bool darkBlock = 4 * std::abs(channel(p, shift) - channel(light, shift)) >= spread - 2;
    const uint32_t chosen = darkBlock ? dark : light;
    p = (p & 0xFF000000u) | chosen;
    image->bits[i] = chosen == c1 && c1 != c0 ? 1 : 0;
  }
}

}  // namespace

ImagePtr DecodeBitmap(const RecordBitmap& bitmap, int32_t rows, const std::vector<COLORREF>* palette,
                      const ImagePart* part, std::string* why) {
  if (!bitmap.Present()) {
    Say(why, "it has no bitmap");
    return nullptr;
  }
  const uint32_t compression = Compression(bitmap);
  if (compression == BI_PNG) return DecodePng(bitmap.bits, part, why);
  if (compression == BI_JPEG) return DecodeJpeg(bitmap.bits, part, why);
  gdi::DibFormat format;
  if (!DibFormatOf(bitmap, rows, palette, &format, why)) return nullptr;
  gdi::DecodedDib dib;
  gdi::DibResult decoded;
  if (part && !part->Whole(format.width, format.height)) {
    if (!CheckPart(*part, format.width, format.height, why)) return nullptr;
    decoded = gdi::DecodeDibBinned(format, bitmap.bits, gdi::UniformBins(part->left, part->right, part->blockX),
                                   gdi::UniformBins(part->top, part->bottom, part->blockY), &dib);
  } else {
    if (uint64_t(format.width) * uint64_t(format.height) > kMaxImagePixels) {
      Say(why, "a bitmap of " + Pixels(format.width, format.height) + " is too large to decode whole");
      return nullptr;
    }
    decoded = gdi::DecodeDib(format, bitmap.bits, &dib);
  }
  if (!decoded.ok) {
    Say(why, decoded.error);
    return nullptr;
  }
  auto image = std::make_shared<Image>();
  image->width = dib.width;
  image->height = dib.height;
  image->hasAlpha = dib.hasAlpha;
  image->pixels = std::move(dib.pixels);
  if (format.bitCount == 1) image->bits = std::move(dib.indices);
  image->drawn = std::move(dib.drawn);
  if (format.bitCount == 1 && part && (part->blockX > 1 || part->blockY > 1)) KeepTwoColours(format, image.get());
  return image;
}

}  // namespace emf
