#include "platform/emf/Images.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/emf/Player.h"
#include "platform/gdi/Dib.h"

namespace emf {
namespace {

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

// The pixels are read row by row up to the image's end; what follows them
// (the end chunk, which some writers damage) is never looked at. Only plain
// data lives across libpng's jump; the row table belongs to the caller.
bool DecodePngInto(std::span<const uint8_t> data, Image* image, std::vector<png_bytep>* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngSource src{data};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &src, ReadPng);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (w == 0 || h == 0 || uint64_t{w} * h > kMaxImagePixels) png_error(png, "too large");
  int colorType = png_get_color_type(png, info);
  bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  image->width = static_cast<int32_t>(w);
  image->height = static_cast<int32_t>(h);
  image->hasAlpha = alpha;
  image->premultiplied = false;
  image->pixels.assign(size_t{w} * h, 0);
  rows->resize(h);
  for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = reinterpret_cast<png_bytep>(image->pixels.data() + size_t{y} * w);
  png_read_image(png, rows->data());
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

// Only plain data lives across the jump: the decoder's state and the
// caller-owned output buffer.
bool DecodeJpegInto(std::span<const uint8_t> data, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  if (info.image_width == 0 || info.image_height == 0 ||
      uint64_t{info.image_width} * info.image_height > kMaxImagePixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&info);
  *width = static_cast<int32_t>(info.output_width);
  *height = static_cast<int32_t>(info.output_height);
  pixels->assign(size_t{info.output_width} * info.output_height, 0);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels->data() + size_t{info.output_scanline} * info.output_width);
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

ImagePtr DecodePng(std::span<const uint8_t> data) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data.size() < 33 || std::memcmp(data.data(), kSignature, 8) != 0) return nullptr;
  auto image = std::make_shared<Image>();
  std::vector<png_bytep> rows;
  if (!DecodePngInto(data, image.get(), &rows)) return nullptr;
  return image;
}

ImagePtr DecodeJpeg(std::span<const uint8_t> data) {
  auto image = std::make_shared<Image>();
  if (!DecodeJpegInto(data, &image->pixels, &image->width, &image->height)) return nullptr;
  for (uint32_t& p : image->pixels) p |= 0xFF000000u;
  return image;
}

ImagePtr DecodeBitmap(const RecordBitmap& bitmap, int32_t rows, const std::vector<COLORREF>* palette) {
  if (!bitmap.Present()) return nullptr;
  if (bitmap.info.size() >= 40) {
    uint32_t compression;
    std::memcpy(&compression, bitmap.info.data() + 16, 4);
    if (compression == BI_PNG) return DecodePng(bitmap.bits);
    if (compression == BI_JPEG) return DecodeJpeg(bitmap.bits);
  }
  gdi::DibFormat format;
  if (!gdi::ReadDibFormat(bitmap.info, bitmap.usage == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS, &format).ok)
    return nullptr;
  if (palette && bitmap.usage == DIB_PAL_COLORS && !format.colors.empty() && format.headerSize >= 40) {
    // The table's 16-bit indices follow the header (and its masks).
    size_t at = format.headerSize + (format.headerSize == 40 && format.compression == BI_BITFIELDS ? 12 : 0);
    for (size_t i = 0; i < format.colors.size() && at + 2 * i + 2 <= bitmap.info.size(); ++i) {
      uint16_t index;
      std::memcpy(&index, bitmap.info.data() + at + 2 * i, 2);
      COLORREF c = index < palette->size() ? (*palette)[index] : 0;
      format.colors[i] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
    }
  }
  if (rows > 0 && rows < format.height && format.compression != BI_RLE8 && format.compression != BI_RLE4) {
    format.height = rows;
    format.imageSize = format.stride * static_cast<size_t>(rows);
  }
  if (uint64_t(format.width) * uint64_t(format.height) > kMaxImagePixels) return nullptr;
  gdi::DecodedDib dib;
  if (!gdi::DecodeDib(format, bitmap.bits, &dib).ok) return nullptr;
  auto image = std::make_shared<Image>();
  image->width = dib.width;
  image->height = dib.height;
  image->hasAlpha = dib.hasAlpha;
  image->pixels = std::move(dib.pixels);
  if (format.bitCount == 1) image->bits = std::move(dib.indices);
  image->drawn = std::move(dib.drawn);
  return image;
}

}  // namespace emf
