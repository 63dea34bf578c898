// Raster operations and one-bit pictures (RasterFixtures.h) of the
// player's fixtures: both pictures show what the drawing means and look
// alike, and the plot is small, where it was once a bitmap of megabytes:
// operations over the paper are drawn in the colours they make there, the
// rest of the page only where they change it, and one-bit pictures stay
// one-bit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/emf/tests/fixtures/PlayerFixtures.h"
#include "tools/vexplot/tests/FixturePictures.h"
#include "tools/vexplot/tests/PageCompare.h"

namespace {

using namespace vexplottest;

bool Near(Rgb c, uint32_t rgb, int tolerance = 40) {
  return std::abs(c.r - static_cast<int>(rgb >> 16)) <= tolerance &&
         std::abs(c.g - static_cast<int>((rgb >> 8) & 0xFF)) <= tolerance &&
         std::abs(c.b - static_cast<int>(rgb & 0xFF)) <= tolerance;
}

// Both pictures of a fixture, which must look alike as the corpus's plots
// and previews do; check runs on each.
void Check(const char* name, size_t maxBytes, const std::function<void(const Pictures&)>& page,
           const std::function<void(const Image&)>& check) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "no gs";
  Pictures pictures;
  ASSERT_TRUE(Draw(name, &pictures));
  EXPECT_LE(pictures.page.size(), maxBytes);
  page(pictures);
  const clitest::Difference d = clitest::Compare(pictures.render, pictures.plot);
  EXPECT_LE(d.pageShare, 0.02);
  EXPECT_LE(d.inkShare, 0.25);
  for (const auto& [image, output] : {std::pair{&pictures.render, "render"}, std::pair{&pictures.plot, "plot"}}) {
    SCOPED_TRACE(output);
    const bool failedBefore = ::testing::Test::HasFailure();
    check(*image);
    if (::testing::Test::HasFailure() && !failedBefore) Keep(*image, std::string(name) + "." + output);
  }
}

// Fills and strokes through binary raster operations: each square in the
// colour its operation makes of white, the XOR fan, the wide XOR line in
// the pen's inverse over the paper and in the pen's colour over the black
// bar, the MASKPEN fill in the pen's colour and, over the yellow, in the
// two ANDed. All of it vector: a page of a few kilobytes, no image.
TEST(RasterFixtures, RasterPensAreDrawnInTheColoursTheyMake) {
  const emffixtures::RasterPenLayout& l = emffixtures::kRasterPens;
  const uint32_t pen = emffixtures::kRasterPen, inverse = ~pen & 0xFFFFFF;
  Check(
      "raster-pens", 16 << 10,
      [](const Pictures& p) {
        EXPECT_EQ(fixtures::ImagePixels(p.page, "rgbimage"), 0);
        EXPECT_EQ(fixtures::ImagePixels(p.page, "transmono"), 0);
      },
      [&](const Image& image) {
        const Placed at = Locate(image);
        ASSERT_NEAR(at.frame.right - at.frame.left, l.widthMm * kDpi / 25.4, 3);
        for (size_t i = 0; i < std::size(emffixtures::kRasterPenCells); ++i) {
          const auto& cell = emffixtures::kRasterPenCells[i];
          SCOPED_TRACE(cell.rop2);
          const double x = l.leftMm + static_cast<double>(i * l.stepMm) + l.cellMm / 2.0;
          EXPECT_TRUE(Near(at.At(image, x, l.cellTopMm + l.cellMm / 2.0), cell.makes));
        }
        EXPECT_TRUE(Near(at.At(image, (l.line[0] + l.bar[0]) / 2.0, l.line[2]), inverse)) << "over the paper";
        EXPECT_TRUE(Near(at.At(image, (l.bar[0] + l.bar[2]) / 2.0, l.line[2]), pen)) << "over the bar";
        EXPECT_TRUE(Near(at.At(image, (l.bar[0] + l.bar[2]) / 2.0, l.bar[1] + 3), 0)) << "the bar";
        EXPECT_TRUE(Near(at.At(image, (l.mask[0] + l.yellow[0]) / 2.0, 63), pen)) << "MASKPEN over the paper";
        EXPECT_TRUE(Near(at.At(image, (l.yellow[0] + l.yellow[2]) / 2.0, 63), pen & emffixtures::kRasterYellow))
            << "MASKPEN over the yellow";
        // The fan: lines of colour all round it.
        int runs = 0;
        for (int dy : {-4, 0, 4}) {
          const int y = static_cast<int>(std::lround(at.Y(l.fan[1] + dy)));
          runs += Runs(image, y, static_cast<int>(at.X(l.fan[0] - l.fan[2] - 1)),
                       static_cast<int>(at.X(l.fan[0] + l.fan[2] + 1)), true, [](Rgb c) { return c.r < 200 || c.g < 200 || c.b < 200; });
        }
        EXPECT_GE(runs, 3 * 8);
      });
}

// Blits that read the page: the colour bitmap ANDed and XORed onto the
// paper as images of its own 16 pixels, PATINVERT as a square in the
// brush's inverse, the sprite's disc on the paper and on its stripes with
// the stripes around it. No image of more pixels than the bitmaps have.
TEST(RasterFixtures, BlitsOntoThePaperAreTheImagesTheyMake) {
  const double cell = emffixtures::kBlitCellMm, step = emffixtures::kBlitStepMm;
  const double left = emffixtures::kBlitLeftMm, top = emffixtures::kBlitTopMm;
  Check(
      "raster-blits", 40 << 10,
      [](const Pictures& p) {
        // The bitmap twice, and a few pixels where the sprites' edges meet
        // their ground; the sprites' inverse and mask as one-bit images.
        EXPECT_LE(fixtures::ImagePixels(p.page, "rgbimage"), 2 * 16 + 100);
        EXPECT_LE(fixtures::ImagePixels(p.page, "transmono"), 4 * 40 * 40 + 2 * 180 * 180);
      },
      [&](const Image& image) {
        const Placed at = Locate(image);
        ASSERT_NEAR(at.frame.right - at.frame.left, emffixtures::kBlitWidthMm * kDpi / 25.4, 3);
        // The bitmap's pixel (i, j) at the centre of its quarter of the cell.
        for (int j = 0; j < 4; ++j) {
          for (int i = 0; i < 4; ++i) {
            const uint32_t c = emffixtures::kBlitColours[j * 4 + i];
            const double x = left + (i + 0.5) * cell / 4, y = top + (j + 0.5) * cell / 4;
            EXPECT_TRUE(Near(at.At(image, x, y), c)) << "ANDed " << i << ", " << j;
            EXPECT_TRUE(Near(at.At(image, x + step, y), ~c & 0xFFFFFF)) << "XORed " << i << ", " << j;
          }
        }
        EXPECT_TRUE(Near(at.At(image, left + 2 * step + cell / 2, top + cell / 2), ~emffixtures::kRasterPen & 0xFFFFFF))
            << "PATINVERT";
        for (int i : {3, 4}) {
          SCOPED_TRACE(i);
          const double x = left + i * step;
          EXPECT_TRUE(Near(at.At(image, x + cell / 2, top + cell / 2), emffixtures::kBlitDisc)) << "the disc";
          EXPECT_TRUE(Near(at.At(image, x + 1, top + 1), i == 3 ? 0xFFFFFF : emffixtures::kBlitStripe)) << "around it";
          EXPECT_TRUE(Near(at.At(image, x + 1, top + emffixtures::kBlitStripeMm + 1), 0xFFFFFF)) << "between stripes";
        }
      });
}

// One-bit pictures stay one-bit images in their inks: the line art at its
// pixels, the blue one in blue, and the lines shrunk onto a quarter of a
// dot a pixel still lines, each where it was.
TEST(RasterFixtures, OneBitPicturesStayOneBit) {
  const auto& art = emffixtures::kOneBitArt;
  const auto& blue = emffixtures::kOneBitBlueArt;
  const auto& shrunk = emffixtures::kOneBitShrunk;
  Check(
      "one-bit-pictures", 48 << 10,
      [&](const Pictures& p) {
        EXPECT_EQ(fixtures::ImagePixels(p.page, "rgbimage"), 0);
        // The two at their pixels; the shrunk one at no more pixels than it
        // has dots, its lines as rectangles where they cost less.
        const int64_t dots = static_cast<int64_t>(std::ceil(shrunk[2] * kDpi / 25.4) + 1) *
                             static_cast<int64_t>(std::ceil(shrunk[3] * kDpi / 25.4) + 1);
        const int64_t pixels = fixtures::ImagePixels(p.page, "transmono");
        EXPECT_GE(pixels, art[2] * art[3] + blue[2] * blue[3]);
        EXPECT_LE(pixels, art[2] * art[3] + blue[2] * blue[3] + dots);
        EXPECT_NE(p.page.find("0.00 0.00 0.75 setrgbcolor"), std::string::npos) << "the blue ink";
      },
      [&](const Image& image) {
        const Placed at = Locate(image);
        ASSERT_NEAR(at.frame.right - at.frame.left, emffixtures::kOneBitWidthMm * kDpi / 25.4, 3);
        const double pixel = 1.0 / emffixtures::kRasterPpm;  // mm
        // Along a row of cells' middles: the grid's vertical lines and the
        // diagonals, two a cell.
        for (const auto* picture : {&art, &blue}) {
          const auto& a = *picture;
          const int y = static_cast<int>(std::lround(at.Y(a[1] + (emffixtures::kOneBitGrid * 1.5) * pixel)));
          const int runs = Runs(image, y, static_cast<int>(at.X(a[0])), static_cast<int>(at.X(a[0] + a[2] * pixel)) - 1,
                                true, [](Rgb c) { return c.r < 128 || c.g < 128; });
          EXPECT_NEAR(runs, 2 * a[2] / emffixtures::kOneBitGrid, 2);
        }
        EXPECT_TRUE(Near(at.At(image, blue[0] + 0.5 * pixel, blue[1] + 5), emffixtures::kOneBitBlue, 60)) << "blue ink";
        const int y = static_cast<int>(std::lround(at.Y(shrunk[1] + shrunk[3] * pixel / 2)));
        const int runs = Runs(image, y, static_cast<int>(at.X(shrunk[0])), static_cast<int>(at.X(shrunk[0] + shrunk[2])), true,
                              [](Rgb c) { return c.r < 200; });
        EXPECT_NEAR(runs, shrunk[4] / emffixtures::kOneBitLinePitch, 3);
      });
}

}  // namespace
