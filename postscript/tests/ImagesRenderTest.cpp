// A page with a colour image, a one-bit mask and stretched bitmaps, rendered
// by Ghostscript in both operator styles and checked by its pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "postscript/Callbacks.h"
#include "postscript/tests/DrawingTestSupport.h"
#include "postscript/tests/ImageTestSupport.h"
#include "tests/fixtures/Ghostscript.h"

namespace {

using pstest::Style;
using fixtures::DeviceFixture;
using fixtures::Rgb;
using pstest::FakeImage;
using pstest::FakeSource;

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0};
constexpr Rgb kWhite = fixtures::kWhite, kBlack = fixtures::kBlack;

// At 72 dpi one pixel is one point: device dot (x, y) of the default A4
// page at 300 dpi lies at pixel (16.44 + 0.24 x, 49.56 + 0.24 y).
int PixelX(double x) { return static_cast<int>(std::floor(16.44 + 0.24 * x)); }
int PixelY(double y) { return static_cast<int>(std::floor(49.56 + 0.24 * y)); }

struct Probe {
  const char* what;
  int32_t x, y;  // device dots
  Rgb colour;
};

void PutBgrx(std::vector<uint8_t>& v, Rgb c) { v.insert(v.end(), {c.b, c.g, c.r, 0}); }

std::string DrawPage(bool plain) {
  DeviceFixture f(Style(plain));
  EXPECT_EQ(f.BeginPage(), 1);

  // A grey square under everything the masks leave alone.
  PenRecord grey{};
  grey.elpColor = RGB(128, 128, 128);
  EpsSelectPen(&f.device, &grey);
  const DevicePoint under[4] = {{750, 150}, {1250, 150}, {1250, 650}, {750, 650}};
  EpsPolygon(&f.device, under, 4);

  // Colour image through slot 51: red green / blue yellow, 200 dots a pixel.
  FakeImage colour;
  colour.SetHeader(2, -2, 32);
  colour.columns = 2;
  colour.rows = 2;
  colour.SetPlacement(200, 200, 200, 0, 0, 200);
  for (Rgb c : {kRed, kGreen, kBlue, kYellow}) PutBgrx(colour.pixels, c);
  FakeSource colourSource(&colour);
  EXPECT_EQ(EpsRasterImage(&f.device, &colourSource), 1);

  // One-bit mask through slot 51, white and red: the red bits are ink, the
  // others are painted white over the grey square.
  FakeImage mono;
  mono.SetHeader(2, 2, 1, {0xFFFFFF, 0xFF0000});
  mono.columns = 2;
  mono.rows = 2;
  mono.SetPlacement(800, 200, 200, 0, 0, 200);
  mono.pixels = {0b10000000, 0, 0, 0, 0b01000000, 0, 0, 0};
  FakeSource monoSource(&mono);
  EXPECT_EQ(EpsRasterImage(&f.device, &monoSource), 1);

  // A 24-bit bitmap, bottom-up, 2 x 2, stretched to 400 x 400 dots through
  // slot 45: blue white on top, green red below.
  BITMAPINFOHEADER h{40, 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint8_t> bits = {0, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
  EXPECT_EQ(EpsStretchDIBits(&f.device, 200, 800, 400, 400, 0, 0, 2, 2, bits.data(),
                             reinterpret_cast<const BITMAPINFO*>(&h), DIB_RGB_COLORS, SRCCOPY),
            1);

  // A one-bit bitmap, 4 x 1, black white black white, black at entry 0,
  // stretched to 400 x 100 dots.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } oneBit{{40, 4, 1, 1, 1, BI_RGB, 0, 0, 0, 2, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
  std::vector<uint8_t> monoBits = {0b01010000, 0, 0, 0};
  EXPECT_EQ(EpsStretchDIBits(&f.device, 800, 800, 400, 100, 0, 0, 4, 1, monoBits.data(),
                             reinterpret_cast<const BITMAPINFO*>(&oneBit), DIB_RGB_COLORS, SRCCOPY),
            1);
  EXPECT_EQ(f.FinishPage(), 1);
  return f.stream.Text();
}

TEST(ImagesRender, PicturesShowTheirPixelsInBothStyles) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "gs is not installed";
  const Probe probes[] = {
      {"colour image top left", 300, 300, kRed},
      {"colour image top right", 500, 300, kGreen},
      {"colour image bottom left", 300, 500, kBlue},
      {"colour image bottom right", 500, 500, kYellow},
      {"mask ink", 900, 300, kRed},
      {"mask background painted white", 1100, 300, kWhite},
      {"mask ink, second row", 1100, 500, kRed},
      {"mask white, second row", 900, 500, kWhite},
      {"grey square beside the mask", 1225, 300, {128, 128, 128}},
      {"bitmap top left", 300, 900, kBlue},
      {"bitmap top right", 500, 900, kWhite},
      {"bitmap bottom left", 300, 1100, kGreen},
      {"bitmap bottom right", 500, 1100, kRed},
      {"one-bit bitmap, first", 850, 850, kBlack},
      {"one-bit bitmap, second", 950, 850, kWhite},
      {"one-bit bitmap, third", 1050, 850, kBlack},
      {"one-bit bitmap, fourth", 1150, 850, kWhite},
      {"outside every picture", 100, 1500, kWhite},
  };
  std::optional<fixtures::Image> images[2];
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "compact");
    std::string page = DrawPage(plain);
    EXPECT_TRUE(fixtures::GsReadsCleanly(page));
    auto& image = images[plain ? 1 : 0];
    image = fixtures::RenderPage(page, 72);
    ASSERT_TRUE(image);
    for (const Probe& p : probes) {
      // Colours within 1 of a channel: the grey of "0.50" may come out as 127.
      Rgb got = image->At(PixelX(p.x), PixelY(p.y));
      bool near = std::abs(got.r - p.colour.r) <= 1 && std::abs(got.g - p.colour.g) <= 1 &&
                  std::abs(got.b - p.colour.b) <= 1;
      EXPECT_TRUE(near) << p.what << ": got " << int{got.r} << " " << int{got.g} << " " << int{got.b};
    }
  }
  // Both styles paint the same pixels.
  ASSERT_TRUE(images[0] && images[1]);
  EXPECT_TRUE(fixtures::ImagesMatch(*images[1], *images[0], "images-plain-vs-compact", 0, 0));
}

}  // namespace
