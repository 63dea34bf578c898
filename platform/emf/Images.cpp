#include "platform/emf/Images.h"

#include <cairo.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "platform/emf/Player.h"
#include "platform/gdi/Dib.h"

namespace emf {
namespace {

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct PngSource {
  std::span<const uint8_t> data;
  size_t at = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
  auto* src = static_cast<PngSource*>(closure);
  if (src->data.size() - src->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, src->data.data() + src->at, length);
  src->at += length;
  return CAIRO_STATUS_SUCCESS;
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
  // The size from the header chunk before anything is allocated.
  uint32_t w = Be32(data.data() + 16), h = Be32(data.data() + 20);
  if (w == 0 || h == 0 || uint64_t{w} * h > kMaxImagePixels) return nullptr;
  PngSource src{data};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPng, &src);
  ImagePtr out;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    auto image = std::make_shared<Image>();
    image->width = cairo_image_surface_get_width(s);
    image->height = cairo_image_surface_get_height(s);
    image->hasAlpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
    image->premultiplied = false;
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data0 = cairo_image_surface_get_data(s);
    image->pixels.resize(static_cast<size_t>(image->width) * static_cast<size_t>(image->height));
    for (int32_t y = 0; y < image->height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(data0 + static_cast<ptrdiff_t>(y) * stride);
      for (int32_t x = 0; x < image->width; ++x) {
        uint32_t p = row[x];
        // cairo keeps premultiplied colour; images here keep it straight.
        uint32_t a = p >> 24;
        if (!image->hasAlpha) a = 255;
        if (a != 0 && a != 255) {
          uint32_t r = ((p >> 16) & 0xFF) * 255 / a, g = ((p >> 8) & 0xFF) * 255 / a, b = (p & 0xFF) * 255 / a;
          p = (a << 24) | (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) | std::min(b, 255u);
        } else {
          p = (a << 24) | (p & 0xFFFFFF);
        }
        image->pixels[static_cast<size_t>(y) * static_cast<size_t>(image->width) + static_cast<size_t>(x)] = p;
      }
    }
    out = image;
  }
  cairo_surface_destroy(s);
  return out;
}

ImagePtr DecodeJpeg(std::span<const uint8_t> data) {
  auto image = std::make_shared<Image>();
  if (!DecodeJpegInto(data, &image->pixels, &image->width, &image->height)) return nullptr;
  for (uint32_t& p : image->pixels) p |= 0xFF000000u;
  return image;
}

ImagePtr DecodeBitmap(const RecordBitmap& bitmap, int32_t rows, const std::vector<COLORREF>* palette) {
  if (!bitmap.present()) return nullptr;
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
