// Reading BMP and PNG files into pictures. The BMP's DIB goes through the
// GDI layer's bounds-checked reader; PNG through libpng's simplified
// interface, which reports errors instead of jumping out of the caller.
#include <png.h>

#include <cstring>
#include <fstream>
#include <limits>

#include "host/Image.h"
#include "platform/gdi/Dib.h"

namespace host {
namespace {

// Pictures larger than this are refused rather than allocated.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
constexpr uint32_t kMaxSide = 1u << 20;
constexpr uintmax_t kMaxFileBytes = uintmax_t{1} << 31;

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint32_t ReadU32BigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

uint32_t QuadColour(const RGBQUAD& q) { return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue; }

bool DecodeBmp(std::span<const uint8_t> file, Picture* out, std::string* error) {
  if (file.size() < 14 + 4) return Fail(error, "BMP file shorter than its headers");
  uint32_t offBits = ReadU32(file.data() + 10);
  // The pixels start where the file header says; the info lies before them.
  if (offBits < 14 || offBits > file.size()) return Fail(error, "BMP pixel offset outside the file");
  std::span<const uint8_t> info = file.subspan(14, offBits - 14);
  std::span<const uint8_t> bits = file.subspan(offBits);
  gdi::DibFormat format;
  gdi::DibResult r = gdi::ReadDibFormat(info, DIB_RGB_COLORS, &format);
  if (!r.ok) return Fail(error, "BMP: " + r.error);
  gdi::DecodedDib decoded;
  r = gdi::DecodeDib(format, bits, &decoded);
  if (!r.ok) return Fail(error, "BMP: " + r.error);
  *out = Picture{};
  out->width = decoded.width;
  out->height = decoded.height;
  out->pixels = std::move(decoded.pixels);
  for (size_t i = 0; i < out->pixels.size(); ++i) {
    uint32_t& p = out->pixels[i];
    // RLE pixels the file never drew stay transparent; the rest is opaque
    // unless a 32-bit file brings alpha of its own.
    bool skipped = !decoded.drawn.empty() && !decoded.drawn[i];
    if (skipped) p = 0;
    else if (!format.hasAlphaMask) p |= 0xFF000000u;
  }
  if (format.bitCount == 1 && format.compression == BI_RGB && !format.colors.empty()) {
    out->oneBit = true;
    out->colours[0] = QuadColour(format.colors[0]);
    out->colours[1] = format.colors.size() > 1 ? QuadColour(format.colors[1]) : 0;
    out->bits = std::move(decoded.indices);
  }
  return true;
}

bool DecodePng(std::span<const uint8_t> file, Picture* out, std::string* error) {
  // IHDR is always the first chunk: width, height, bit depth, colour type.
  if (file.size() < 33 || std::memcmp(file.data() + 12, "IHDR", 4) != 0) return Fail(error, "PNG without its header");
  uint32_t width = ReadU32BigEndian(file.data() + 16), height = ReadU32BigEndian(file.data() + 20);
  uint8_t depth = file[24], colourType = file[25];
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
      uint64_t{width} * height > kMaxPixels) {
    return Fail(error, "PNG size out of range");
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    std::string why = image.message;
    png_image_free(&image);
    return Fail(error, "PNG: " + why);
  }
  if (image.width != width || image.height != height) {
    png_image_free(&image);
    return Fail(error, "PNG header disagrees with itself");
  }
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> pixels(uint64_t{width} * height);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), static_cast<png_int_32>(width * 4), nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return Fail(error, "PNG: " + why);
  }
  png_image_free(&image);
  *out = Picture{};
  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(height);
  out->pixels = std::move(pixels);
  // One-bit files (grey or a two-colour palette) stay one-bit when every
  // pixel is opaque: then there are at most two colours.
  if (depth == 1 && (colourType == 0 || colourType == 3)) {
    uint32_t seen[2] = {0, 0};
    int count = 0;
    bool fits = true;
    out->bits.resize(out->pixels.size());
    for (size_t i = 0; i < out->pixels.size() && fits; ++i) {
      uint32_t p = out->pixels[i];
      if ((p >> 24) != 0xFF) {
        fits = false;
        break;
      }
      uint32_t c = p & 0x00FFFFFF;
      int at = count > 0 && seen[0] == c ? 0 : count > 1 && seen[1] == c ? 1 : -1;
      if (at < 0) {
        if (count == 2) {
          fits = false;
          break;
        }
        seen[count] = c;
        at = count++;
      }
      out->bits[i] = static_cast<uint8_t>(at);
    }
    if (fits) {
      out->oneBit = true;
      // Grey files: bit 0 is black, bit 1 white, as the file itself has them.
      if (colourType == 0) {
        for (size_t i = 0; i < out->bits.size(); ++i) out->bits[i] = (out->pixels[i] & 0xFF) ? 1 : 0;
        out->colours[0] = 0x000000;
        out->colours[1] = 0xFFFFFF;
      } else {
        out->colours[0] = seen[0];
        out->colours[1] = count > 1 ? seen[1] : seen[0];
      }
    } else {
      out->bits.clear();
    }
  }
  return true;
}

}  // namespace

bool DecodePicture(std::span<const uint8_t> file, Picture* out, std::string* error) {
  try {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() >= 8 && std::memcmp(file.data(), kPngSignature, 8) == 0) return DecodePng(file, out, error);
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return DecodeBmp(file, out, error);
    return Fail(error, "neither a BMP nor a PNG file");
  } catch (const std::bad_alloc&) {
    return Fail(error, "not enough memory for the picture");
  }
}

bool LoadPicture(const std::filesystem::path& path, Picture* out, std::string* error) {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return Fail(error, path.string() + ": " + ec.message());
  if (size > kMaxFileBytes) return Fail(error, path.string() + ": file too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, path.string() + ": cannot be opened");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return Fail(error, path.string() + ": cannot be read");
  }
  std::string why;
  if (!DecodePicture(bytes, out, &why)) return Fail(error, path.string() + ": " + why);
  return true;
}

}  // namespace host
