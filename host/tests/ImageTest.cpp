// Picture image objects: BMP and PNG files read into pictures, converted to
// 32-bit or one-bit DIBs as the driver's request asks, and drawn through the
// raster-image callback.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "host/Image.h"
#include "postscript/Callbacks.h"
#include "tests/fixtures/DeviceFixture.h"
#include "tests/fixtures/Ghostscript.h"
#include "tests/fixtures/TempDir.h"

namespace {

void Put16(std::vector<uint8_t>& v, uint16_t x) { v.insert(v.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8)}); }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A BMP file: file header, BITMAPINFOHEADER, colours, then rows as given
// (already padded, in the file's row order).
std::vector<uint8_t> Bmp(int32_t width, int32_t height, uint16_t bits, const std::vector<uint32_t>& colours,
                         const std::vector<uint8_t>& rows) {
  std::vector<uint8_t> f = {'B', 'M'};
  uint32_t offBits = 14 + 40 + static_cast<uint32_t>(colours.size()) * 4;
  Put32(f, offBits + static_cast<uint32_t>(rows.size()));
  Put32(f, 0);
  Put32(f, offBits);
  Put32(f, 40);
  Put32(f, static_cast<uint32_t>(width));
  Put32(f, static_cast<uint32_t>(height));
  Put16(f, 1);
  Put16(f, bits);
  for (int i = 0; i < 6; ++i) Put32(f, i == 4 ? static_cast<uint32_t>(colours.size()) : 0);
  for (uint32_t c : colours) Put32(f, c);
  f.insert(f.end(), rows.begin(), rows.end());
  return f;
}

// An RGBA PNG through libpng's simplified writer.
std::vector<uint8_t> PngRgba(int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
  out.resize(size);
  return out;
}

void CollectPng(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// A one-bit grey PNG (rows of packed bits) through libpng's full writer.
bool WriteOneBitPng(std::vector<uint8_t>* out, uint32_t width, uint32_t height, uint8_t* const* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) return false;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, CollectPng, nullptr);
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

uint32_t PixelAt(const ConvertedImage& constImage, int x, int y) {
  auto& image = const_cast<ConvertedImage&>(constImage);
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(image.Pixels()) + (static_cast<size_t>(y) * 3 + static_cast<size_t>(x)) * 4, 4);
  return v;
}

struct HeaderBuffer {
  uint8_t bytes[1068] = {};
  BITMAPINFOHEADER Header() const {
    BITMAPINFOHEADER h;
    std::memcpy(&h, bytes, sizeof h);
    return h;
  }
  uint32_t Colour(int i) const {
    RGBQUAD q;
    std::memcpy(&q, bytes + 40 + 4 * i, 4);
    return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
  }
};

TEST(Picture, BmpBecomesATopDownThirtyTwoBitImageWithItsPlacement) {
  // 3 x 2, bottom-up, 24 bits: bottom row blue green red, top row white black grey.
  std::vector<uint8_t> rows = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0,
                               255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0};
  host::Picture picture;
  std::string error;
  ASSERT_TRUE(host::DecodePicture(Bmp(3, 2, 24, {}, rows), &picture, &error)) << error;
  EXPECT_FALSE(picture.oneBit);
  auto source = host::PictureImage::Placed(picture, 100, 200, 300, 200);
  ConvertedImage* image = source->Convert(-2, 50.0, 50.0, 0.0, 0x00FFFFFF, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Columns(), 3);
  EXPECT_EQ(image->Rows(), 2);
  HeaderBuffer h;
  image->Header(h.bytes);
  EXPECT_EQ(h.Header().biBitCount, 32);
  EXPECT_EQ(h.Header().biWidth, 3);
  EXPECT_EQ(h.Header().biHeight, -2);
  EXPECT_EQ(HT_GetDIBPixelSize(reinterpret_cast<const BITMAPINFOHEADER*>(h.bytes)), 24);
  EXPECT_EQ(PixelAt(*image, 0, 0), 0x00FFFFFFu);  // top row first
  EXPECT_EQ(PixelAt(*image, 2, 0), 0x00808080u);
  EXPECT_EQ(PixelAt(*image, 0, 1), 0x000000FFu);  // blue, as B G R 0 bytes
  double origin[2], column[2], row[2];
  image->Placement(origin, column, row);
  EXPECT_EQ(origin[0], 100);
  EXPECT_EQ(origin[1], 200);
  EXPECT_EQ(column[0], 100);
  EXPECT_EQ(column[1], 0);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[1], 100);
}

TEST(Picture, OneBitFilesStayOneBitUnlessAskedOtherwise) {
  // BMP: 10 x 1, red and white, bits 1010000011.
  host::Picture bmp;
  std::string error;
  ASSERT_TRUE(host::DecodePicture(Bmp(10, 1, 1, {0xFF0000, 0xFFFFFF}, {0b10100000, 0b11000000, 0, 0}), &bmp, &error))
      << error;
  ASSERT_TRUE(bmp.oneBit);
  // PNG: 10 x 1 grey, the same bits.
  uint8_t row[2] = {0b10100000, 0b11000000};
  uint8_t* rows[1] = {row};
  std::vector<uint8_t> file;
  ASSERT_TRUE(WriteOneBitPng(&file, 10, 1, rows));
  host::Picture png;
  ASSERT_TRUE(host::DecodePicture(file, &png, &error)) << error;
  ASSERT_TRUE(png.oneBit);

  struct Case {
    const char* name;
    const host::Picture* picture;
    uint32_t colour0, colour1;
  };
  const Case cases[] = {{"BMP", &bmp, 0xFF0000, 0xFFFFFF}, {"PNG", &png, 0x000000, 0xFFFFFF}};
  for (const auto& c : cases) {
    auto source = host::PictureImage::Placed(*c.picture, 0, 0, 10, 1);
    ConvertedImage* image = source->Convert(-2, 50.0, 50.0, 0.0, 0x00FFFFFF, 0);
    ASSERT_NE(image, nullptr);
    HeaderBuffer h;
    image->Header(h.bytes);
    EXPECT_EQ(h.Header().biBitCount, 1) << c.name;
    EXPECT_EQ(h.Colour(0), c.colour0) << c.name;
    EXPECT_EQ(h.Colour(1), c.colour1) << c.name;
    const auto* bits = static_cast<const uint8_t*>(image->Pixels());
    EXPECT_EQ(bits[0], 0b10100000) << c.name;
    EXPECT_EQ(bits[1], 0b11000000) << c.name;
    // Asked for 32 bits, the colours come out.
    image = source->Convert(32, 50.0, 50.0, 0.0, 0x00FFFFFF, 0);
    image->Header(h.bytes);
    EXPECT_EQ(h.Header().biBitCount, 32) << c.name;
    uint32_t first;
    std::memcpy(&first, image->Pixels(), 4);
    EXPECT_EQ(first, c.colour1) << c.name;
  }
}

TEST(Picture, ConversionHonoursTheRequest) {
  // 3 x 1 PNG: opaque dark red, half-transparent black, transparent.
  host::Picture picture;
  std::string error;
  ASSERT_TRUE(host::DecodePicture(PngRgba(3, 1, {100, 0, 0, 255, 0, 0, 0, 128, 9, 9, 9, 0}), &picture, &error))
      << error;
  EXPECT_FALSE(picture.oneBit);
  auto source = host::PictureImage::Placed(picture, 0, 0, 3, 1);
  struct Case {
    const char* name;
    int32_t mode;
    double brightness, contrast, fade;
    uint32_t background;
    uint32_t expected[3];  // 32 bits: 0x00RRGGBB; one bit: 0 or 1
  };
  const Case cases[] = {
      {"neutral over white", -2, 50, 50, 0, 0x00FFFFFF, {0x640000, 0x7F7F7F, 0xFFFFFF}},
      {"over a blue background", -2, 50, 50, 0, 0x00FF0000, {0x640000, 0x00007F, 0x0000FF}},
      {"faded all the way", 32, 50, 50, 100, 0x000000FF, {0xFF0000, 0xFF0000, 0xFF0000}},
      {"brightest", 32, 100, 50, 0, 0x00FFFFFF, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
      {"no contrast", 32, 50, 0, 0, 0x00FFFFFF, {0x808080, 0x808080, 0x808080}},
      {"not numbers are neutral", 32, std::nan(""), std::nan(""), std::nan(""), 0x00FFFFFF,
       {0x640000, 0x7F7F7F, 0xFFFFFF}},
      {"one bit: dark pixels are 0", 1, 50, 50, 0, 0x00FFFFFF, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    ConvertedImage* image = source->Convert(c.mode, c.brightness, c.contrast, c.fade, c.background, 0);
    ASSERT_NE(image, nullptr) << c.name;
    HeaderBuffer h;
    image->Header(h.bytes);
    const auto* p = static_cast<const uint8_t*>(image->Pixels());
    for (int x = 0; x < 3; ++x) {
      uint32_t got;
      if (h.Header().biBitCount == 1) {
        got = (p[0] >> (7 - x)) & 1;
      } else {
        std::memcpy(&got, p + 4 * x, 4);
      }
      EXPECT_EQ(got, c.expected[x]) << c.name << " pixel " << x;
    }
  }
}

TEST(Picture, RefusesFilesItCannotRead) {
  std::vector<uint8_t> good = Bmp(2, 1, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0});
  std::vector<uint8_t> png = PngRgba(2, 2, std::vector<uint8_t>(16, 200));
  auto cut = [](std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
  };
  auto poke = [](std::vector<uint8_t> v, size_t at, uint8_t value) {
    v[at] = value;
    return v;
  };
  std::vector<uint8_t> hugePng = png;
  hugePng[16] = 0x7F;  // IHDR width far beyond any picture we allocate
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"empty", {}},
      {"neither format", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
      {"BMP headers cut", cut(good, 20)},
      {"BMP pixels cut", cut(good, good.size() - 3)},
      {"BMP pixel offset past the end", poke(good, 11, 0x40)},
      {"BMP bit count 5", poke(good, 28, 5)},
      {"PNG cut", cut(png, png.size() / 2)},
      {"PNG checksum broken", poke(png, 29, static_cast<uint8_t>(png[29] ^ 0xFF))},
      {"PNG too large", hugePng},
  };
  for (const auto& [name, bytes] : cases) {
    host::Picture picture;
    std::string error;
    EXPECT_FALSE(host::DecodePicture(bytes, &picture, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  fixtures::TempDir dir;
  host::Picture picture;
  std::string error;
  EXPECT_FALSE(host::LoadPicture(dir.Path() / "missing.png", &picture, &error));
  EXPECT_NE(error.find("missing.png"), std::string::npos);
}

TEST(Picture, DrawsThroughTheRasterImageCallback) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "gs is not installed";
  // A PNG file on disk, 2 x 1, red and blue, placed at (400, 400) over
  // 800 x 400 dots.
  fixtures::TempDir dir;
  std::vector<uint8_t> png = PngRgba(2, 1, {255, 0, 0, 255, 0, 0, 255, 255});
  dir.Write("picture.png", std::string(png.begin(), png.end()));
  host::Picture picture;
  std::string error;
  ASSERT_TRUE(host::LoadPicture(dir.Path() / "picture.png", &picture, &error)) << error;
  auto source = host::PictureImage::Placed(picture, 400, 400, 800, 400);
  fixtures::DeviceFixture f;
  ASSERT_EQ(f.BeginPage(), 1);
  ASSERT_EQ(f.Call<callback::RasterImage>(callback::kRasterImage, source.get()), 1);
  ASSERT_EQ(f.FinishPage(), 1);
  auto image = fixtures::RenderPage(f.stream.Text(), 72);
  ASSERT_TRUE(image);
  // Device dot (x, y) is pixel (16.44 + 0.24 x, 49.56 + 0.24 y).
  EXPECT_EQ(image->At(static_cast<int>(16.44 + 0.24 * 1000), static_cast<int>(49.56 + 0.24 * 600)),
            (fixtures::Rgb{0, 0, 255}));
  EXPECT_EQ(image->At(static_cast<int>(16.44 + 0.24 * 600), static_cast<int>(49.56 + 0.24 * 600)),
            (fixtures::Rgb{255, 0, 0}));
  EXPECT_EQ(image->At(static_cast<int>(16.44 + 0.24 * 1300), static_cast<int>(49.56 + 0.24 * 600)),
            fixtures::kWhite);
}

}  // namespace
