// The path brackets of the player's fixtures (PathFixtures.h), in both
// pictures, against what GDI's rules make of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/emf/tests/fixtures/PlayerFixtures.h"
#include "tools/vexplot/tests/FixturePictures.h"

namespace {

using namespace vexplottest;
using emffixtures::PathInk;

bool Is(Rgb c, uint32_t rgb) {
  return std::abs(c.r - static_cast<int>(rgb >> 16)) <= 40 && std::abs(c.g - static_cast<int>((rgb >> 8) & 0xFF)) <= 40 &&
         std::abs(c.b - static_cast<int>(rgb & 0xFF)) <= 40;
}

uint32_t Colour(PathInk ink) {
  switch (ink) {
    case PathInk::kPaper: return 0xFFFFFF;
    case PathInk::kFill: return emffixtures::kPathFill;
    case PathInk::kClip: return emffixtures::kPathClip;
    case PathInk::kPen: return emffixtures::kPathPen;
  }
  return 0;
}

TEST(PathFixtures, PathBracketsFollowGdisRules) {
  ForBothPictures("path-brackets", [&](const Image& image) {
    const Placed at = Locate(image);
    ASSERT_NEAR(at.frame.right - at.frame.left, emffixtures::kPathWidthMm * kDpi / 25.4, 3);
    const auto& cells = emffixtures::PathCells();
    for (size_t i = 0; i < cells.size(); ++i) {
      const emffixtures::PathCell& cell = cells[i];
      SCOPED_TRACE(cell.what);
      const double cx = emffixtures::kPathLeftMm + static_cast<double>(i % 4) * emffixtures::kPathStepMm + emffixtures::kPathCellMm / 2.0;
      const double cy = emffixtures::kPathLeftMm + static_cast<double>(i / 4) * emffixtures::kPathStepMm + emffixtures::kPathCellMm / 2.0;
      for (const emffixtures::PathProbe& probe : cell.probes) {
        // Outlines are one pixel wide: the pen shows within a pixel of its
        // point, everything else at the point.
        bool found = false;
        const int reach = probe.ink == PathInk::kPen ? 2 : 0;
        const int px = static_cast<int>(std::lround(at.X(cx + probe.x))), py = static_cast<int>(std::lround(at.Y(cy + probe.y)));
        for (int dy = -reach; dy <= reach && !found; ++dy)
          for (int dx = -reach; dx <= reach && !found; ++dx) found = Is(image.At(px + dx, py + dy), Colour(probe.ink));
        const Rgb c = image.At(px, py);
        EXPECT_TRUE(found) << "at " << probe.x << ", " << probe.y << " mm: " << int{c.r} << " " << int{c.g} << " " << int{c.b};
      }
      if (cell.noText) {
        long text = 0;
        for (double y = cy - 12; y < cy + 12; y += 0.1)
          for (double x = cx - 12; x < cx + 12; x += 0.1)
            if (Dark(at.At(image, x, y))) ++text;
        EXPECT_EQ(text, 0) << "the text was drawn rather than added to the path";
      }
    }
  });
}

}  // namespace
