// The metafile player's fixtures (platform/emf/tests/fixtures), each a small
// drawing of a way real files draw what the player once got wrong: both
// pictures (FixturePictures.h) must show what the drawing means.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/emf/tests/fixtures/PlayerFixtures.h"
#include "tools/vexplot/tests/FixturePictures.h"

namespace {

using namespace vexplottest;

TEST(PlayerFixtures, AreWhatTheirGeneratorWrites) {
  for (const emffixtures::Fixture& f : emffixtures::Fixtures()) {
    const std::vector<uint8_t> bytes = f.make();
    EXPECT_EQ(fixtures::ReadFile(FixtureFile(f.name)), std::string(bytes.begin(), bytes.end()))
        << f.name << ": run vexemf-fixtures platform/emf/tests/fixtures after changing the generator";
  }
}

// The red rules of a picture, top to bottom: each one's column and rows.
std::vector<Box> Rules(const Image& image) {
  std::vector<Box> rules;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!Red(image.At(x, y))) continue;
      if (rules.empty() || y > rules.back().bottom + 2) rules.emplace_back();
      rules.back().Add(x, y);
    }
  }
  return rules;
}

// Each line of the common families ends at its rule: where the face it was
// made to match ends it. The face chosen for it has that face's widths.
TEST(PlayerFixtures, FontFamiliesKeepTheWidthsOfTheirFaces) {
  ForBothPictures("font-families", [](const Image& image) {
    const std::vector<Box> rules = Rules(image);
    ASSERT_EQ(rules.size(), std::size(emffixtures::kFamilyLines));
    const double pixelsPerUnit = kDpi / 254.0;  // reference pixels are 0.1 mm
    const double em = emffixtures::kFamilyEm * pixelsPerUnit;
    for (size_t i = 0; i < rules.size(); ++i) {
      const auto& line = emffixtures::kFamilyLines[i];
      SCOPED_TRACE(std::string(line.face.begin(), line.face.end()));
      Box ink;
      for (int y = rules[i].top; y <= rules[i].bottom; ++y)
        for (int x = 0; x < image.width; ++x)
          if (Dark(image.At(x, y))) ink.Add(x, y);
      ASSERT_FALSE(ink.Empty());
      // The last glyph, an m, ends within its side bearing of the advance.
      EXPECT_NEAR(ink.right, rules[i].left, 0.1 * em);
      // And the line is as long as its advances say, less the side bearings
      // of its first H and last m.
      const int thousandths = 3 * (line.widths[0] + line.widths[1] + line.widths[2]) + 2 * line.widths[3];
      const double length = thousandths / 1000.0 * em;
      EXPECT_GT(ink.right - ink.left, length - 0.2 * em);
      EXPECT_LT(ink.right - ink.left, length + 0.05 * em);
    }
  });
}

// The codes of each symbol font look like the characters the published
// tables give them, drawn three inches to their right.
TEST(PlayerFixtures, SymbolFontsShowTheirSymbols) {
  ForBothPictures("symbol-fonts", [](const Image& image) {
    const int offset = 3 * kDpi;
    Box all;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (Dark(image.At(x, y))) all.Add(x, y);
    ASSERT_FALSE(all.Empty());
    ASSERT_GT(all.right - all.left, offset);
    long ink = 0, differing = 0;
    for (int y = all.top; y <= all.bottom; ++y) {
      for (int x = all.left; x < all.left + offset - 2 && x + offset < image.width; ++x) {
        const Rgb a = image.At(x, y), b = image.At(x + offset, y);
        if (!Dark(a) && !Dark(b)) continue;
        ++ink;
        if (Dark(a) != Dark(b)) ++differing;
      }
    }
    EXPECT_GT(ink, 2000);
    EXPECT_LT(differing, ink / 20) << differing << " of " << ink << " inked pixels differ";
  });
}

// A font one unit high under a scale of 16 draws what the font 16 units
// high draws below it, both ending at their rules; the circle of 16-bit
// Béziers in 1/16 pixel is round and hollow.
TEST(PlayerFixtures, TinyUnitsUnderBigTransformsKeepTheirShapes) {
  ForBothPictures("tiny-units", [](const Image& image) {
    const double pixelsPerUnit = kDpi / 25.4 / 4;  // 4 reference pixels a millimetre
    const double em = emffixtures::kTinyEm * pixelsPerUnit;
    const std::vector<Box> rules = Rules(image);
    ASSERT_EQ(rules.size(), 2u);
    long inked[2] = {0, 0};
    for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i == 0 ? "one unit under 16" : "sixteen units");
      Box ink;
      for (int y = rules[i].top; y <= rules[i].bottom; ++y)
        for (int x = 0; x < rules[i].left - 1; ++x)
          if (Dark(image.At(x, y))) ink.Add(x, y), ++inked[i];
      ASSERT_FALSE(ink.Empty());
      EXPECT_NEAR(ink.right, rules[i].left, 0.1 * em);
    }
    EXPECT_NEAR(static_cast<double>(inked[0]), static_cast<double>(inked[1]), 0.06 * static_cast<double>(inked[1]));

    // The circle: blue ink around its centre, none inside. The triangle
    // lies to the right of the middle between the two.
    const auto blue = [](Rgb c) { return c.b > 120 && c.r < 100 && c.g < 100; };
    const double apart = (emffixtures::kTinyCircle[0] + emffixtures::kTinyCircle[2] + emffixtures::kTinyTriangleLeft) / 2.0;
    const double beyond = rules[1].left + (apart - emffixtures::kTinyRule) * pixelsPerUnit;
    Box ring;
    for (int y = rules[1].bottom + 2; y < image.height; ++y)
      for (int x = 0; x < beyond; ++x)
        if (blue(image.At(x, y))) ring.Add(x, y);
    ASSERT_FALSE(ring.Empty());
    const double diameter = 2 * emffixtures::kTinyCircle[2] * pixelsPerUnit;
    EXPECT_NEAR(ring.right - ring.left, diameter, 5);
    EXPECT_NEAR(ring.bottom - ring.top, diameter, 5);
    const double cx = (ring.left + ring.right) / 2.0, cy = (ring.top + ring.bottom) / 2.0;
    long inside = 0, left = 0, right = 0;
    for (int y = ring.top; y <= ring.bottom; ++y) {
      for (int x = ring.left; x <= ring.right; ++x) {
        if (!blue(image.At(x, y)) && !Dark(image.At(x, y))) continue;
        if (std::hypot(x - cx, y - cy) < diameter / 2 - 6) ++inside;
        (x < cx ? left : right) += 1;
      }
    }
    EXPECT_EQ(inside, 0) << "ink inside the circle";
    EXPECT_NEAR(static_cast<double>(left), static_cast<double>(right), 0.05 * static_cast<double>(left + right))
        << "the circle's halves differ";
  });
}

}  // namespace
