// Raster images (slot 51) and bitmap requests (slots 45 and 46): the pixel
// text, the placement lines in both operator styles, the one-bit inversion
// and ink, and every way a request writes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "postscript/Callbacks.h"
#include "postscript/PixelText.h"
#include "postscript/tests/DrawingTestSupport.h"
#include "postscript/tests/ImageTestSupport.h"

namespace {

using pstest::Joined;
using pstest::StartBody;
using pstest::Style;
using fixtures::DeviceFixture;
using pstest::FakeImage;
using pstest::FakeSource;

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000;

TEST(PixelText, ColourIsRedGreenBlueInUpperCaseWithTheReservedByteDropped) {
  const std::vector<uint8_t> data = {0x10, 0x20, 0x30, 0xFF, 0x0A, 0x0B, 0x0C, 0x00};
  EXPECT_EQ(ps::ColourPixelText(data), "3020100C0B0A");
  EXPECT_EQ(ps::ColourPixelText(std::vector<uint8_t>{0xAB, 0xCD, 0xEF}), "");  // no whole pixel
}

TEST(PixelText, OneBitRowsLoseTheirPadding) {
  struct Case {
    int32_t width, rows;
    bool invert;
    std::vector<uint8_t> data;
    bool ok;
    std::string text;
  };
  const std::vector<uint8_t> two = {0xA5, 0xC0, 0xEE, 0xEE, 0x01, 0x80, 0xEE, 0xEE};
  const Case cases[] = {
      {10, 2, false, two, true, "A5C00180"},           // 2 of 4 bytes a row, bits past 10 kept
      {10, 2, true, two, true, "5A3FFE7F"},            // inverted while written
      {8, 1, false, {0x0F, 1, 2, 3}, true, "0F"},
      {33, 1, false, {1, 2, 3, 4, 5, 6, 7, 8}, true, "0102030405"},
      {10, 3, false, two, false, ""},                  // a row short: nothing
      {0, 2, false, two, false, ""},
      {10, 0, false, two, false, ""},
  };
  for (const auto& c : cases) {
    std::string text = "stale";
    EXPECT_EQ(ps::MonoPixelText(c.data, c.width, c.rows, c.invert, &text), c.ok) << c.width << "x" << c.rows;
    EXPECT_EQ(text, c.text) << c.width << "x" << c.rows;
  }
}

// The placement example: origin (100.4, 200.6), 50 x 40 pixels of 2 dots.
void PlaceExample(FakeImage& image) {
  image.SetHeader(50, 40, 32);
  image.columns = 50;
  image.rows = 40;
  image.SetPlacement(100.4, 200.6, 2.0, 0.0, 0.0, 2.0);
  image.pixels.assign(50 * 40 * 4, 0x80);
}

TEST(RasterImage, ColourImageIsPlacedScaledAndWrittenInThreePieces) {
  DeviceFixture f;
  StartBody(f);
  FakeImage image;
  PlaceExample(image);
  image.pixels[0] = 0x01;  // the first pixel's blue
  FakeSource source(&image);
  ASSERT_EQ(f.Call<callback::RasterImage>(callback::kRasterImage, &source), 1);
  EXPECT_EQ(source.calls, 1);
  EXPECT_EQ(source.mode, -2);
  EXPECT_EQ(source.args[0], 50.0);
  EXPECT_EQ(source.args[1], 50.0);
  EXPECT_EQ(source.args[2], 0.0);
  EXPECT_EQ(source.color, 0x00FFFFFFu);
  EXPECT_EQ(source.flags, 0);
  EXPECT_TRUE(image.bufferWasZero);
  const auto& pieces = f.stream.Pieces();
  ASSERT_EQ(pieces.size(), 3u);
  // x0 = 100, y0 = 201: (24, (3087.4016 - 201) * 0.24) points.
  EXPECT_EQ(pieces[0], "save\r\n24.000000 692.736378 A 0.480000 -0.480000 scale 40 50 rgbimage\r\n");
  ASSERT_EQ(pieces[1].size(), 50u * 40u * 6u);
  EXPECT_EQ(pieces[1].substr(0, 12), "808001808080");
  EXPECT_EQ(pieces[2], "\r\nrestore\r\n");
}

TEST(RasterImage, PlainStyleUsesStandardOperators) {
  DeviceFixture f(Style(true));
  StartBody(f);
  FakeImage image;
  PlaceExample(image);
  FakeSource source(&image);
  ASSERT_EQ(f.Call<callback::RasterImage>(callback::kRasterImage, &source), 1);
  ASSERT_EQ(f.stream.Pieces().size(), 3u);
  EXPECT_EQ(f.stream.Pieces()[0],
            "save\r\n24.000000 692.736378 translate 0.480000 -0.480000 scale /b 150 string def 50 40 8 "
            "[ 1 0 0 1 0 0 ] { currentfile b readhexstring pop } false 3 colorimage\r\n");
}

TEST(RasterImage, NegativeHeightWritesTheSameText) {
  std::string texts[2];
  for (int i = 0; i < 2; ++i) {
    DeviceFixture f;
    StartBody(f);
    FakeImage image;
    PlaceExample(image);
    image.SetHeader(50, i == 0 ? 40 : -40, 32);
    FakeSource source(&image);
    ASSERT_EQ(f.Call<callback::RasterImage>(callback::kRasterImage, &source), 1);
    texts[i] = f.stream.Text();
  }
  EXPECT_EQ(texts[0], texts[1]);
}

// One bit per pixel, 10 x 2 at (100, 200), 2 dots a pixel.
struct MonoCase {
  const char* name;
  uint32_t entry0, entry1;
  bool inverted;
  const char* ink;
};

TEST(RasterImage, OneBitImagesPaintTheDarkerColourAsTheMask) {
  const MonoCase cases[] = {
      {"black then white: inverted", kBlack, kWhite, true, "0.00 0.00 0.00"},
      {"white then black: as stored", kWhite, kBlack, false, "0.00 0.00 0.00"},
      {"white then red", kWhite, kRed, false, "1.00 0.00 0.00"},
      {"equal sums take entry 1", kRed, 0x0000FF, false, "0.00 0.00 1.00"},
  };
  for (const auto& c : cases) {
    DeviceFixture f;
    StartBody(f);
    FakeImage image;
    image.SetHeader(10, 2, 1, {c.entry0, c.entry1});
    image.columns = 10;
    image.rows = 2;
    image.SetPlacement(100, 200, 2, 0, 0, 2);
    image.pixels = {0xA5, 0xC0, 0xEE, 0xEE, 0x01, 0x80, 0xEE, 0xEE};
    const auto stored = image.pixels;
    FakeSource source(&image);
    ASSERT_EQ(f.Call<callback::RasterImage>(callback::kRasterImage, &source), 1) << c.name;
    const auto& pieces = f.stream.Pieces();
    ASSERT_EQ(pieces.size(), 4u) << c.name;
    EXPECT_EQ(pieces[0], "save\r\n");
    // Corners (100, 200), (120, 200), (120, 204), (100, 204).
    EXPECT_EQ(pieces[1], std::string("1 setgray 24.000000 692.976378 m 28.800000 692.976378 x "
                                     "28.800000 692.016378 x 24.000000 692.016378 x 24.000000 692.976378 x "
                                     "closepath fill ") +
                             c.ink +
                             " setrgbcolor 24.000000 692.976378 A 0.480000 -0.480000 scale 2 10 transmono\r\n")
        << c.name;
    EXPECT_EQ(pieces[2], c.inverted ? "5A3FFE7F" : "A5C00180") << c.name;
    EXPECT_EQ(pieces[3], "\r\nrestore\r\n");
    EXPECT_EQ(image.pixels, stored) << "the host's pixels stay as they were";
  }
}

TEST(RasterImage, PlainStyleOneBitLine) {
  DeviceFixture f(Style(true));
  StartBody(f);
  FakeImage image;
  image.SetHeader(10, 2, 1, {kWhite, kBlack});
  image.columns = 10;
  image.rows = 2;
  image.SetPlacement(100, 200, 2, 0, 0, 2);
  image.pixels.assign(8, 0);
  FakeSource source(&image);
  ASSERT_EQ(f.Call<callback::RasterImage>(callback::kRasterImage, &source), 1);
  ASSERT_EQ(f.stream.Pieces().size(), 4u);
  EXPECT_EQ(f.stream.Pieces()[1],
            "1 setgray 24.000000 692.976378 moveto 28.800000 692.976378 lineto 28.800000 692.016378 lineto "
            "24.000000 692.016378 lineto 24.000000 692.976378 lineto closepath fill 0.00 0.00 0.00 setrgbcolor "
            "24.000000 692.976378 translate 0.480000 -0.480000 scale /b 2 string def 10 2 true [ 1 0 0 1 0 0 ] "
            "{ currentfile b readhexstring pop } imagemask\r\n");
}

TEST(RasterImage, WritesNothingUnlessTheImageIsComplete) {
  struct Case {
    const char* name;
    void (*change)(FakeImage&);
    int32_t result;
  };
  const Case cases[] = {
      {"8 bits", [](FakeImage& i) { i.SetHeader(50, 40, 8); }, 1},
      {"24 bits", [](FakeImage& i) { i.SetHeader(50, 40, 24); }, 1},
      {"no pixels", [](FakeImage& i) { i.noPixels = true; }, 0},
      {"width 0", [](FakeImage& i) { i.SetHeader(0, 40, 32); }, 0},
      {"negative width", [](FakeImage& i) { i.SetHeader(-50, 40, 32); }, 0},
      {"no rows", [](FakeImage& i) { i.SetHeader(50, 0, 32); }, 0},
      {"height INT32_MIN", [](FakeImage& i) { i.SetHeader(50, INT32_MIN, 32); }, 0},
      {"pixel size overflows", [](FakeImage& i) { i.SetHeader(100000, 100000, 32); }, 0},
      {"placement beyond 32 bits", [](FakeImage& i) { i.SetPlacement(1e12, 0, 2, 0, 0, 2); }, 0},
      {"placement not a number", [](FakeImage& i) { i.SetPlacement(0, std::nan(""), 2, 0, 0, 2); }, 0},
      {"size beyond 32 bits", [](FakeImage& i) { i.SetPlacement(0, 0, 1e9, 0, 0, 2); }, 0},
  };
  for (const auto& c : cases) {
    DeviceFixture f;
    StartBody(f);
    FakeImage image;
    PlaceExample(image);
    c.change(image);
    FakeSource source(&image);
    EXPECT_EQ(f.Call<callback::RasterImage>(callback::kRasterImage, &source), c.result) << c.name;
    EXPECT_EQ(f.stream.Text(), "") << c.name;
  }
  DeviceFixture f;
  StartBody(f);
  EXPECT_EQ(f.Call<callback::RasterImage>(callback::kRasterImage, nullptr), 0);
  FakeSource none(nullptr);
  EXPECT_EQ(f.Call<callback::RasterImage>(callback::kRasterImage, &none), 0);
  EXPECT_EQ(f.stream.Text(), "");
  // Before the output has started there is no stream: nothing, 0.
  DeviceFixture early;
  FakeImage image;
  PlaceExample(image);
  FakeSource source(&image);
  EXPECT_EQ(early.Call<callback::RasterImage>(callback::kRasterImage, &source), 0);
  EXPECT_EQ(source.calls, 0);
}

TEST(Pictures, EndTheOpenStrokeFirst) {
  for (bool plain : {false, true}) {
    DeviceFixture f(Style(plain));
    StartBody(f);
    const DevicePoint line[2] = {{0, 0}, {100, 100}};
    f.Call<callback::Points>(callback::kPolyline, line, 2);
    FakeImage image;
    PlaceExample(image);
    FakeSource source(&image);
    size_t before = f.stream.Pieces().size();
    f.Call<callback::RasterImage>(callback::kRasterImage, &source);
    EXPECT_EQ(f.stream.Pieces()[before], plain ? "stroke\r\n" : "X\r\n");
    f.Call<callback::Points>(callback::kPolyline, line, 2);
    std::vector<uint8_t> bits(4, 0);
    BITMAPINFO info{};
    info.bmiHeader = {40, 1, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    before = f.stream.Pieces().size();
    f.Call<callback::StretchBits>(callback::kStretchDIBits, 0, 0, 10, 10, 0, 0, 1, 1, bits.data(), &info,
                                  DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(f.stream.Pieces()[before], plain ? "stroke\r\n" : "X\r\n");
  }
}

// --- Bitmap requests ---

struct Source {
  std::vector<uint8_t> info;
  std::vector<uint8_t> bits;
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

Source Make(int32_t width, int32_t height, uint16_t bitCount, std::initializer_list<uint32_t> colours = {}) {
  Source s;
  BITMAPINFOHEADER h{40, width, height, 1, bitCount, BI_RGB, 0, 0, 0, static_cast<DWORD>(colours.size()), 0};
  s.info.resize(40);
  std::memcpy(s.info.data(), &h, 40);
  for (uint32_t c : colours) {
    s.info.insert(s.info.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16), 0});
  }
  size_t stride = (static_cast<size_t>(width) * bitCount + 31) / 32 * 4;
  s.bits.assign(stride * static_cast<size_t>(height < 0 ? -height : height), 0);
  return s;
}

int32_t Stretch(DeviceFixture& f, const Source& s, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, uint32_t rop = SRCCOPY) {
  return f.Call<callback::StretchBits>(callback::kStretchDIBits, dx, dy, dw, dh, sx, sy, sw, sh, s.bits.data(),
                                       s.Info(), DIB_RGB_COLORS, rop);
}

// A 24-bit source, bottom-up, whose pixel (x, y from the top) is
// (x, y, 7) as red, green, blue.
Source Gradient(int32_t width, int32_t height) {
  Source s = Make(width, height, 24);
  size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = s.bits.data() + static_cast<size_t>(height - 1 - y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      row[3 * x] = 7;
      row[3 * x + 1] = static_cast<uint8_t>(y);
      row[3 * x + 2] = static_cast<uint8_t>(x);
    }
  }
  return s;
}

std::string Hex(uint32_t r, uint32_t g, uint32_t b) {
  char text[7];
  std::snprintf(text, sizeof text, "%02X%02X%02X", r, g, b);
  return text;
}

TEST(StretchBitmap, KeepsTheSourcesPixelSizeAndCoversTheDestination) {
  DeviceFixture f;
  StartBody(f);
  Source s = Gradient(200, 100);
  ASSERT_EQ(Stretch(f, s, 0, 0, 600, 300, 0, 0, 200, 100), 1);
  const auto& pieces = f.stream.Pieces();
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "save\r\n0.000000 740.976378 A 0.720000 -0.720000 scale 100 200 rgbimage\r\n");
  ASSERT_EQ(pieces[1].size(), 120000u);
  // Exactly the source, top row first, each pixel red, green, blue.
  for (int32_t y : {0, 1, 50, 99}) {
    for (int32_t x : {0, 1, 123, 199}) {
      size_t at = (static_cast<size_t>(y) * 200 + static_cast<size_t>(x)) * 6;
      EXPECT_EQ(pieces[1].substr(at, 6), Hex(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 7)) << x << "," << y;
    }
  }
  EXPECT_EQ(pieces[2], "\r\nrestore\r\n");
  // Slot 46 runs the same function.
  f.stream.Clear();
  ASSERT_EQ(f.Call<callback::StretchBits>(callback::kStretchDIBits46, 0, 0, 600, 300, 0, 0, 200, 100, s.bits.data(),
                                          s.Info(), DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(f.stream.Pieces().size(), 3u);
}

TEST(StretchBitmap, HalfTheSourceStillFillsTheWholeImage) {
  DeviceFixture f;
  StartBody(f);
  Source s = Gradient(200, 100);
  ASSERT_EQ(Stretch(f, s, 0, 0, 600, 300, 0, 0, 100, 100), 1);
  const auto& pieces = f.stream.Pieces();
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_NE(pieces[0].find(" 0.720000 -0.720000 scale 100 200 rgbimage"), std::string::npos);
  // Section column x shows source column x / 2 (smoothly interpolated);
  // its last column is the source's column 99.
  EXPECT_EQ(pieces[1].substr(0, 6), Hex(0, 0, 7));
  EXPECT_EQ(pieces[1].substr(199 * 6, 6), Hex(99, 0, 7));
  EXPECT_EQ(pieces[1].substr(100 * 6, 2), "32");  // 50 of source, near 49.75
}

TEST(StretchBitmap, NegativeHeightTurnsThePictureOver) {
  DeviceFixture f;
  StartBody(f);
  Source s = Gradient(4, 2);
  ASSERT_EQ(Stretch(f, s, 0, 300, 300, -300, 0, 0, 4, 2), 1);
  const auto& pieces = f.stream.Pieces();
  ASSERT_EQ(pieces.size(), 3u);
  // The origin is the destination's first corner, (0, 300); rows go up.
  EXPECT_EQ(pieces[0], "save\r\n0.000000 668.976378 A 18.000000 36.000000 scale 2 4 rgbimage\r\n");
  // The first row written is the source's top row, drawn at the bottom.
  EXPECT_EQ(pieces[1].substr(0, 6), Hex(0, 0, 7));
  EXPECT_EQ(pieces[1].substr(4 * 6, 6), Hex(0, 1, 7));
}

TEST(StretchBitmap, TopDownSourcesAreNotTurnedOver) {
  // Both row orders of the same picture give the same text, whichever way
  // the destination runs.
  for (int32_t dh : {300, -300}) {
    std::string texts[2];
    for (int i = 0; i < 2; ++i) {
      DeviceFixture f;
      StartBody(f);
      Source s = Gradient(4, 2);
      if (i == 1) {  // the same picture stored top-down
        Source down = Make(4, -2, 24);
        std::memcpy(down.bits.data(), s.bits.data() + 12, 12);
        std::memcpy(down.bits.data() + 12, s.bits.data(), 12);
        s = down;
      }
      ASSERT_EQ(Stretch(f, s, 0, dh < 0 ? 300 : 0, 300, dh, 0, 0, 4, 2), 1);
      texts[i] = f.stream.Pieces()[1];
    }
    EXPECT_EQ(texts[0], texts[1]) << dh;
  }
}

TEST(StretchBitmap, RasterOperationsReachTheSection) {
  DeviceFixture f;
  StartBody(f);
  Source s = Make(2, 1, 32);
  std::fill(s.bits.begin(), s.bits.end(), uint8_t{0xFF});
  ASSERT_EQ(Stretch(f, s, 0, 0, 20, 10, 0, 0, 2, 1, NOTSRCCOPY), 1);
  EXPECT_EQ(f.stream.Pieces()[1], "000000000000");
  f.stream.Clear();
  ASSERT_EQ(Stretch(f, s, 0, 0, 20, 10, 0, 0, 2, 1, DSTINVERT), 1);  // inverts the white fill
  EXPECT_EQ(f.stream.Pieces()[1], "000000000000");
}

TEST(StretchBitmap, OneBitSourcesBecomeMasks) {
  struct Case {
    const char* name;
    uint32_t entry0, entry1;
    const char* text;
  };
  // Rows of 10 pixels: two bytes a row written, not the four of the padded row.
  const Case cases[] = {
      {"black then white: inverted", kBlack, kWhite, "5A3FFE7F"},
      {"white then black: as stored", kWhite, kBlack, "A5C00180"},
  };
  for (const auto& c : cases) {
    DeviceFixture f;
    StartBody(f);
    Source s = Make(10, -2, 1, {c.entry0, c.entry1});
    s.bits = {0xA5, 0xC0, 0, 0, 0x01, 0x80, 0, 0};
    ASSERT_EQ(Stretch(f, s, 100, 200, 20, 4, 0, 0, 10, 2), 1) << c.name;
    const auto& pieces = f.stream.Pieces();
    ASSERT_EQ(pieces.size(), 4u) << c.name;
    EXPECT_EQ(pieces[0], "save\r\n");
    EXPECT_EQ(pieces[1],
              "1 setgray 24.000000 692.976378 m 28.800000 692.976378 x 28.800000 692.016378 x 24.000000 692.016378 x "
              "24.000000 692.976378 x closepath fill 0 0 0 setrgbcolor 24.000000 692.976378 A 0.480000 -0.480000 "
              "scale 2 10 transmono\r\n");
    // The bits past the tenth pixel lie outside the section's picture, so
    // they stay as the section started: 0 before any inversion.
    EXPECT_EQ(pieces[2], c.text) << c.name;
    EXPECT_EQ(pieces[3], "\r\nrestore\r\n");
  }
}

TEST(StretchBitmap, WritesNothingWithoutAUsableRequest) {
  DeviceFixture f;
  StartBody(f);
  Source s = Make(2, 2, 32);
  auto call = [&](const void* bits, const BITMAPINFO* info, int32_t dw, int32_t dh) {
    return f.Call<callback::StretchBits>(callback::kStretchDIBits, 0, 0, dw, dh, 0, 0, 2, 2, bits, info,
                                         DIB_RGB_COLORS, SRCCOPY);
  };
  EXPECT_EQ(call(nullptr, s.Info(), 10, 10), 0);
  EXPECT_EQ(call(s.bits.data(), nullptr, 10, 10), 0);
  EXPECT_EQ(call(s.bits.data(), s.Info(), 0, 10), 0);
  EXPECT_EQ(call(s.bits.data(), s.Info(), 10, 0), 0);
  Source wide = Make(2, 2, 32);
  int32_t zero = 0;
  std::memcpy(wide.info.data() + 4, &zero, 4);
  EXPECT_EQ(call(s.bits.data(), wide.Info(), 10, 10), 0);
  EXPECT_EQ(f.stream.Text(), "");
  // No output context, no stream.
  HostDevice bare{};
  EXPECT_EQ(EpsStretchDIBits(&bare, 0, 0, 10, 10, 0, 0, 2, 2, s.bits.data(), s.Info(), DIB_RGB_COLORS, SRCCOPY), 0);
  DeviceFixture early;
  EXPECT_EQ(early.Call<callback::StretchBits>(callback::kStretchDIBits, 0, 0, 10, 10, 0, 0, 2, 2, s.bits.data(),
                                              s.Info(), DIB_RGB_COLORS, SRCCOPY), 0);
}

}  // namespace
