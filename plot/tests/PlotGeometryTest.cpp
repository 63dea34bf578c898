// The plot engine's geometry: paths to figures in whole dots, clip
// outlines for the non-zero rule, hatch lines cut to a shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "platform/emf/EmfRecords.h"
#include "plot/PlotGeometry.h"

namespace {

using namespace plot;
using emf::PointD;

const emf::RectD kPage{0, 0, 2000, 3000};

std::vector<std::pair<int32_t, int32_t>> Pairs(std::span<const DevicePoint> points) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const DevicePoint& p : points) out.emplace_back(p.x, p.y);
  return out;
}

TEST(PlotGeometry, StrokeFiguresAsTheCallbacksTakeThem) {
  emf::Path path;
  path.MoveTo({10.4, 10.6});  // rounded to the nearest dot
  path.LineTo({20, 10});
  path.LineTo({20, 20});
  path.Close();                // back to the start
  path.MoveTo({100, 100});     // one point: nothing to stroke
  path.MoveTo({0, 0});
  path.LineTo({30, 0});        // a straight piece in a curved figure
  path.CubicTo({40, 0}, {40, 10}, {30, 10});
  Figures figures;
  StrokeFigures(path, kPage, figures);
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_FALSE(figures[0].curves);
  EXPECT_EQ(Pairs(figures[0].points), (std::vector<std::pair<int32_t, int32_t>>{{10, 11}, {20, 10}, {20, 20}, {10, 11}}));
  EXPECT_TRUE(figures[1].curves);
  EXPECT_EQ(Pairs(figures[1].points),
            (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 0}, {30, 0}, {30, 0}, {40, 0}, {40, 10}, {30, 10}}));
}

// Each axis of a point goes to its nearest dot on its own: rounded, halves
// away from zero, never cut toward zero or floored. Every case differs
// from a cut or a floor on both axes, one way on x and the other on y.
TEST(PlotGeometry, PointsRoundToTheNearestDotOnBothAxes) {
  struct Case {
    PointD point;
    std::pair<int32_t, int32_t> dot;
  };
  const Case cases[] = {
      {{10.6, 20.4}, {11, 20}},    // x up, y down (a cut of x gives 10)
      {{10.4, 20.6}, {10, 21}},    // x down, y up (a cut of y gives 20)
      {{-10.6, -20.4}, {-11, -20}},  // a cut gives -10 on x, a floor -21 on y
      {{-10.4, -20.6}, {-10, -21}},  // a floor gives -11 on x, a cut -20 on y
      {{2.5, -2.5}, {3, -3}},
  };
  for (const Case& c : cases) {
    const DevicePoint dot = ToDot(c.point);
    EXPECT_EQ(std::make_pair(dot.x, dot.y), c.dot) << c.point.x << ", " << c.point.y;
  }
  // The same in the figures the callbacks take.
  emf::Path path;
  path.MoveTo({10.6, 20.4});
  path.LineTo({30.4, 40.6});
  Figures figures;
  StrokeFigures(path, kPage, figures);
  ASSERT_EQ(figures.size(), 1u);
  EXPECT_EQ(Pairs(figures[0].points), (std::vector<std::pair<int32_t, int32_t>>{{11, 20}, {30, 41}}));
}

// Closing a figure leaves the current point at the figure's start, also
// when its last piece is a curve: a line drawn next starts there.
TEST(PlotGeometry, ALineAfterAFigureClosedOnACurveStartsAtTheFigure) {
  emf::Path path;
  path.MoveTo({100, 100});
  path.LineTo({200, 100});
  path.CubicTo({250, 100}, {250, 200}, {200, 200});
  path.Close();
  path.LineTo({300, 300});
  PointD current;
  ASSERT_TRUE(path.CurrentPoint(&current));
  EXPECT_EQ(current.x, 300);
  Figures figures;
  StrokeFigures(path, kPage, figures);
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_TRUE(figures[0].curves);
  EXPECT_FALSE(figures[1].curves);
  EXPECT_EQ(Pairs(figures[1].points), (std::vector<std::pair<int32_t, int32_t>>{{100, 100}, {300, 300}}));
}

TEST(PlotGeometry, FillFiguresDropRepeatsAndFiguresWithoutArea) {
  emf::Path path;
  path.MoveTo({0, 0});
  path.LineTo({0.2, 0.1});  // the same dot
  path.LineTo({10, 0});
  path.LineTo({10, 10});
  path.LineTo({0, 0});      // closing point repeats the first
  path.MoveTo({0, 0});      // a line has no area
  path.LineTo({50, 50});
  path.Close();
  Figures figures;
  FillFigures(path, kPage, figures);
  ASSERT_EQ(figures.size(), 1u);
  EXPECT_EQ(Pairs(figures[0].points), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {10, 0}, {10, 10}}));
}

TEST(PlotGeometry, FarAwayPointsAreCutBeforeTheyAreRounded) {
  emf::Path path;
  path.MoveTo({100, 100});
  path.LineTo({1.0e13, 100});
  Figures figures;
  StrokeFigures(path, kPage, figures);
  ASSERT_EQ(figures.size(), 1u);
  ASSERT_EQ(figures[0].points.size(), 2u);
  EXPECT_EQ(figures[0].points[0].x, 100);
  EXPECT_EQ(figures[0].points[1].y, 100) << "the line keeps its direction";
  EXPECT_LE(figures[0].points[1].x, 2000 + kFarAway);
}

TEST(PlotGeometry, DotsRoundAsStdRoundDoes) {
  // The rounding every point takes, against the library's, on hard cases
  // and on seeded values of every size.
  auto reference = [](double v) {
    constexpr double kMax = 2147483647.0;
    return static_cast<int32_t>(std::isfinite(v) ? std::clamp(std::round(v), -kMax, kMax) : 0);
  };
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                                4503599627370495.5, 2147483646.5, -2147483646.5, 2147483647.0, -2147483647.0,
                                2147483647.5, -2147483648.0, 1e300, -1e300, INFINITY, -INFINITY, NAN,
                                std::nextafter(0.5, 0.0), std::nextafter(-0.5, 0.0), std::nextafter(1e6 + 0.5, 0.0)};
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    const double scale = std::ldexp(1.0, static_cast<int>(random() % 40) - 4);
    values.push_back((static_cast<double>(random() % 2000001) / 1000000.0 - 1.0) * scale);
    values.push_back(std::floor(values.back()) + 0.5);
  }
  for (double v : values) ASSERT_EQ(ToDotCoordinate(v), reference(v)) << v;
}

Outline Square(int32_t l, int32_t t, int32_t r, int32_t b) { return {{l, t}, {r, t}, {r, b}, {l, b}}; }

TEST(PlotGeometry, NestedOutlinesTurnInTurnForTheNonZeroRule) {
  std::vector<Outline> outlines = {Square(0, 0, 100, 100), Square(10, 10, 90, 90), Square(20, 20, 80, 80),
                                   Square(200, 0, 300, 100)};
  for (Outline& o : outlines) std::reverse(o.begin(), o.end());  // all the same way
  OrientForNonZero(outlines);
  EXPECT_GT(SignedArea2(outlines[0]), 0);
  EXPECT_LT(SignedArea2(outlines[1]), 0) << "a hole in the first";
  EXPECT_GT(SignedArea2(outlines[2]), 0) << "an island in the hole";
  EXPECT_GT(SignedArea2(outlines[3]), 0) << "beside the others";
}

TEST(PlotGeometry, HatchLinesAreCutToTheShapeByItsRule) {
  // A square with a square hole; tiles of 8 dots (the identity).
  emf::Path path;
  path.MoveTo({0, 0});
  path.LineTo({80, 0});
  path.LineTo({80, 80});
  path.LineTo({0, 80});
  path.Close();
  path.MoveTo({20, 20});
  path.LineTo({60, 20});
  path.LineTo({60, 60});
  path.LineTo({20, 60});
  path.Close();
  const emf::Matrix tiles{1, 0, 0, 1, 0, 0};
  const auto evenOdd = HatchSegments(path, emf::FillRule::kEvenOdd, emf::HS_HORIZONTAL, tiles, kPage);
  // Rows 7.5, 15.5 ... 79.5: the five through the hole are cut in two.
  EXPECT_EQ(evenOdd.size(), 15u);
  for (auto [a, b] : evenOdd) {
    if (a.x > b.x) std::swap(a, b);
    EXPECT_DOUBLE_EQ(a.y, b.y);
    const bool throughHole = a.y > 20 && a.y < 60;
    if (throughHole) EXPECT_TRUE((a.x == 0 && b.x == 20) || (a.x == 60 && b.x == 80)) << a.x << " " << b.x;
    else EXPECT_TRUE(a.x == 0 && b.x == 80) << a.x << " " << b.x;
  }
  // Both figures the same way round: the non-zero rule fills the hole.
  EXPECT_EQ(HatchSegments(path, emf::FillRule::kNonZero, emf::HS_HORIZONTAL, tiles, kPage).size(), 10u);
  EXPECT_EQ(HatchSegments(path, emf::FillRule::kNonZero, emf::HS_CROSS, tiles, kPage).size(), 20u);
  // A singular tile space makes no lines, and so does an unknown style.
  EXPECT_TRUE(HatchSegments(path, emf::FillRule::kNonZero, emf::HS_CROSS, {0, 0, 0, 0, 0, 0}, kPage).empty());
  EXPECT_TRUE(HatchSegments(path, emf::FillRule::kNonZero, 99, tiles, kPage).empty());
  // So many lines that they would be a tint: none.
  EXPECT_TRUE(HatchSegments(path, emf::FillRule::kNonZero, emf::HS_HORIZONTAL, {1e-6, 0, 0, 1e-6, 0, 0}, kPage).empty());
}

}  // namespace
