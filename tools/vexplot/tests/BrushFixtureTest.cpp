// Hatch and pattern brushes of the player's fixtures (BrushFixtures.h), in
// both pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/emf/tests/fixtures/PlayerFixtures.h"
#include "tools/vexplot/tests/FixturePictures.h"

namespace {

using namespace fixturepictures;

bool HatchInk(Rgb c) { return c.b > 100 && c.r < 90 && c.g < 90; }
bool Paper(Rgb c) { return c.r > 230 && c.g > 230 && c.b > 230; }
bool Yellow(Rgb c) { return c.r > 230 && c.g > 230 && c.b < 40; }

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

}  // namespace
