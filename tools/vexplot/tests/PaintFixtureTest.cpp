// Hatch and pattern brushes (BrushFixtures.h) and bitmaps through raster
// operations (BitmapFixtures.h) of the player's fixtures, in both pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/emf/tests/fixtures/PlayerFixtures.h"
#include "tools/vexplot/tests/FixturePictures.h"

namespace {

using namespace vexplottest;

bool HatchInk(Rgb c) { return c.b > 100 && c.r < 90 && c.g < 90; }
bool Paper(Rgb c) { return c.r > 230 && c.g > 230 && c.b > 230; }
bool Yellow(Rgb c) { return c.r > 230 && c.g > 230 && c.b < 40; }
bool Near(Rgb c, uint32_t rgb, int tolerance) {
  return std::abs(c.r - static_cast<int>(rgb >> 16)) <= tolerance &&
         std::abs(c.g - static_cast<int>((rgb >> 8) & 0xFF)) <= tolerance && std::abs(c.b - static_cast<int>(rgb & 0xFF)) <= tolerance;
}

// A hatch is lines of its colour over its background, never a tint, and
// its lines are as far apart as on a 96 dpi screen (8 pixels of it) or
// farther: for drawings made for 600 and 1200 dpi printers as for one made
// for a screen.
TEST(BrushFixtures, HatchesAreLinesAsFarApartAsOnAScreen) {
  const emffixtures::HatchLayout& l = emffixtures::kHatch;
  const double pitchMm = 8 * 25.4 / 96;
  for (const char* name : {"hatches-1200dpi", "hatches-600dpi", "hatches-100dpi"}) {
    SCOPED_TRACE(name);
    ForBothPictures(name, [&](const Image& image) {
      const Placed at = Locate(image);
      ASSERT_NEAR(at.frame.right - at.frame.left, l.widthMm * kDpi / 25.4, 3);
      for (int row = 0; row < 2; ++row) {
        for (int style = 0; style < 6; ++style) {
          SCOPED_TRACE("row " + std::to_string(row) + ", hatch style " + std::to_string(style));
          const double x0 = l.leftMm + style * l.stepMm, y0 = l.rowsMm[row];
          const int left = static_cast<int>(std::ceil(at.X(x0))) + 2, right = static_cast<int>(at.X(x0 + l.squareMm)) - 2;
          const int top = static_cast<int>(std::ceil(at.Y(y0))) + 2, bottom = static_cast<int>(at.Y(y0 + l.squareMm)) - 2;
          long ink = 0, gaps = 0, other = 0;
          for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
              const Rgb c = image.At(x, y);
              if (HatchInk(c)) ++ink;
              else if (row == 0 ? Paper(c) : Yellow(c)) ++gaps;
              else ++other;
            }
          }
          const double all = static_cast<double>(ink + gaps + other);
          const double inkShare = static_cast<double>(ink) / all, gapShare = static_cast<double>(gaps) / all;
          EXPECT_LT(static_cast<double>(other) / all, 0.02) << "a tint, not lines";
          EXPECT_GT(inkShare, 0.06);
          EXPECT_GT(gapShare, 0.5);
          // Lines crossed by the rows (columns for the horizontal hatch):
          // one for each pitch the square spans, two for the diagonal cross
          // on the rows that miss its crossings.
          const bool horizontal = style == 0;
          std::vector<int> counts;
          for (int i = horizontal ? left : top; i <= (horizontal ? right : bottom); ++i)
            counts.push_back(horizontal ? Runs(image, i, top, bottom, false, HatchInk)
                                        : Runs(image, i, left, right, true, HatchInk));
          std::sort(counts.begin(), counts.end());
          const int typical = counts[counts.size() * (style == 5 ? 9 : 5) / 10];
          const double expected = (l.squareMm - 4 * 25.4 / kDpi) / pitchMm * (style == 5 ? 2 : 1);
          EXPECT_NEAR(typical, expected, style == 5 ? 2.5 : 1.5);
        }
      }
      // The pen painted with a cross hatch: its top side crosses the
      // hatch's vertical lines.
      const int y = static_cast<int>(std::lround(at.Y(l.penBoxMm[1])));
      const int from = static_cast<int>(at.X(l.penBoxMm[0] + l.penWidthMm)), to = static_cast<int>(at.X(l.penBoxMm[2] - l.penWidthMm));
      std::vector<int> counts;
      for (int dy = -3; dy <= 3; ++dy) counts.push_back(Runs(image, y + dy, from, to, true, HatchInk));
      std::sort(counts.begin(), counts.end());
      EXPECT_NEAR(counts[counts.size() / 2], (to - from) * 25.4 / kDpi / pitchMm, 2);
    });
  }
}

// Each idiom of the masked bitmaps fixture shows its disc, and around it
// the ground and the red lines under the bitmap where the idiom leaves the
// bitmap's background transparent, or the bitmap's own white where it is a
// plain copy.
TEST(BitmapFixtures, MaskedAndTransparentBitmapsShowWhatIsUnderThem) {
  ForBothPictures("masked-bitmaps", [&](const Image& image) {
    const Placed at = Locate(image);
    ASSERT_NEAR(at.frame.right - at.frame.left, emffixtures::kBmpWidthMm * kDpi / 25.4, 3);
    for (size_t i = 0; i < std::size(emffixtures::kBitmapCells); ++i) {
      const emffixtures::BitmapCell& cell = emffixtures::kBitmapCells[i];
      SCOPED_TRACE(cell.what);
      const double x0 = emffixtures::kBmpLeftMm + static_cast<double>(i % 4) * emffixtures::kBmpStepMm;
      const double y0 = emffixtures::kBmpLeftMm + static_cast<double>(i / 4) * emffixtures::kBmpStepMm;
      const auto expect = [&](double x, double y, uint32_t rgb, const char* what) {
        const Rgb c = at.At(image, x0 + x, y0 + y);
        EXPECT_TRUE(Near(c, rgb, 40)) << what << " at " << x << ", " << y << " mm: " << int{c.r} << " " << int{c.g} << " "
                                      << int{c.b};
      };
      expect(cell.discMm[0], cell.discMm[1], cell.disc, "the disc");
      expect(2, 10, cell.ground, "the ground");
      expect(3, emffixtures::kBmpLineMm[0], cell.line, "a line under the bitmap");
    }
  });
}

// Every kind of pattern brush shows its tile's four quadrants in the
// colours it was made with, laid from the brush origin: fills, a PATCOPY
// blit, a region frame and pens painted with a pattern.
TEST(BrushFixtures, PatternBrushesShowTheirTiles) {
  ForBothPictures("pattern-brushes", [&](const Image& image) {
    const Placed at = Locate(image);
    ASSERT_NEAR(at.frame.right - at.frame.left, emffixtures::kPatWidthMm * kDpi / 25.4, 3);
    const int32_t p = emffixtures::kPatPpm, side = emffixtures::kPatCellMm * p, band = emffixtures::kPatFrameWidth;
    for (size_t i = 0; i < std::size(emffixtures::kPatternCells); ++i) {
      const emffixtures::PatternCell& cell = emffixtures::kPatternCells[i];
      SCOPED_TRACE(cell.what);
      const int32_t x0 = (emffixtures::kPatLeftMm + static_cast<int32_t>(i % 4) * emffixtures::kPatStepMm) * p;
      const int32_t y0 = (emffixtures::kPatLeftMm + static_cast<int32_t>(i / 4) * emffixtures::kPatStepMm) * p;
      const bool onlyEdges = i >= 9;  // the frame and the pens
      int seen = 0, wrong = 0;
      // Quadrant centres (reference pixels) inside the cell, or its edges'
      // band, by at least two pixels.
      for (int32_t ty = cell.origin - 16; ty < y0 + side + 8; ty += 8) {
        for (int32_t tx = cell.origin - 16; tx < x0 + side + 8; tx += 8) {
          if (tx + 8 < x0) continue;
          for (int q = 0; q < 4; ++q) {
            const double x = tx + (q % 2) * 4 + 1.5, y = ty + (q / 2) * 4 + 1.5;
            if (x < x0 + 2 || y < y0 + 2 || x > x0 + side - 3 || y > y0 + side - 3) continue;
            const bool inBand = x < x0 + band - 2 || y < y0 + band - 2 || x > x0 + side - band + 1 || y > y0 + side - band + 1;
            const bool nearBand = x < x0 + band + 2 || y < y0 + band + 2 || x > x0 + side - band - 3 || y > y0 + side - band - 3;
            if (onlyEdges && !inBand) {
              if (!nearBand) {
                EXPECT_TRUE(Paper(at.At(image, x / p, y / p))) << "inside the frame at " << x << ", " << y;
              }
              continue;
            }
            ++seen;
            if (!Near(at.At(image, x / p, y / p), cell.shows[q], 40)) ++wrong;
          }
        }
      }
      EXPECT_GT(seen, 40);
      EXPECT_EQ(wrong, 0) << "of " << seen << " quadrants";
    }
  });
}

// Pattern tiles far finer than the dots they land on show their tint, in
// the fills and in a pen, rather than one of their colours.
TEST(BrushFixtures, FinePatternsShowTheirTint) {
  ForBothPictures("pattern-brushes-1200dpi", [&](const Image& image) {
    const Placed at = Locate(image);
    const double side = emffixtures::kFineCellMm, pen = emffixtures::kFinePenMm;
    for (size_t i = 0; i < std::size(emffixtures::kFinePatternCells); ++i) {
      const emffixtures::FinePatternCell& cell = emffixtures::kFinePatternCells[i];
      SCOPED_TRACE(cell.what);
      const double x0 = emffixtures::kFineLeftMm + static_cast<double>(i) * emffixtures::kFineStepMm;
      const double y0 = emffixtures::kFineLeftMm;
      long seen = 0, off = 0;
      for (double y = y0 + 0.5; y < y0 + side - 0.5; y += 0.2) {
        for (double x = x0 + 0.5; x < x0 + side - 0.5; x += 0.2) {
          // The pen: its band along the cell's edges only.
          if (i == 3 && x > x0 + pen - 0.5 && x < x0 + side - pen + 0.5 && y > y0 + pen - 0.5 && y < y0 + side - pen + 0.5)
            continue;
          ++seen;
          if (!Near(at.At(image, x, y), cell.tint, 40)) ++off;
        }
      }
      EXPECT_LT(static_cast<double>(off), 0.05 * static_cast<double>(seen)) << off << " of " << seen << " off the tint";
    }
  });
}

}  // namespace
