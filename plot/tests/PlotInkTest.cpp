// Where a plot leaves marks: stroke outlines as PostScript paints them
// (checked against Ghostscript's bbox device), the driver's joining of
// polylines, and the figure page's arithmetic at every resolution.
#include <gtest/gtest.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "plot/PlotInk.h"
#include "plot/PlotPage.h"
#include "tests/fixtures/Ghostscript.h"

namespace {

using namespace plot;
using emf::PointD;
using Cap = emf::Pen::Cap;
using Join = emf::Pen::Join;

std::string Number(double v) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 3).ptr);
}

// What Ghostscript paints for one stroke, in points, on a page of its own.
std::optional<fixtures::Box> Painted(const std::vector<PointD>& points, const StrokeShape& s) {
  std::string page = "%!PS-Adobe-2.0 EPSF-1.2\n%%BoundingBox: 0 0 400 400\n";
  page += Number(s.halfWidth * 2) + " setlinewidth " +
          (s.cap == Cap::kRound ? "1" : s.cap == Cap::kSquare ? "2" : "0") + " setlinecap " +
          (s.join == Join::kMiter ? "0" : s.join == Join::kRound ? "1" : "2") + " setlinejoin\n";
  for (size_t i = 0; i < points.size(); ++i)
    page += Number(points[i].x) + " " + Number(points[i].y) + (i == 0 ? " moveto " : " lineto ");
  page += "stroke showpage\n";
  return fixtures::PaintedBoundingBox(page);
}

TEST(PlotInk, StrokesReachAsFarAsPostScriptPaintsThem) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "no gs";
  struct Case {
    const char* what;
    std::vector<PointD> points;
    StrokeShape shape;
  };
  const Case cases[] = {
      {"round caps and joins", {{100, 100}, {200, 100}, {150, 180}}, {10, Cap::kRound, Join::kRound, false}},
      {"flat caps stop at the ends", {{100, 100}, {300, 100}}, {10, Cap::kFlat, Join::kRound, false}},
      {"square caps reach on", {{100, 100}, {300, 200}}, {10, Cap::kSquare, Join::kBevel, false}},
      {"a right-angle miter", {{100, 100}, {300, 100}, {300, 300}}, {10, Cap::kFlat, Join::kMiter, false}},
      {"a sharp miter within the limit", {{100, 100}, {300, 150}, {100, 200}}, {5, Cap::kFlat, Join::kMiter, false}},
      {"too sharp a miter is beveled", {{100, 100}, {300, 110}, {100, 120}}, {5, Cap::kFlat, Join::kMiter, false}},
      {"a bevel", {{100, 100}, {300, 150}, {100, 200}}, {5, Cap::kFlat, Join::kBevel, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extent extent;
    AddStrokeExtent(c.points, c.shape, extent);
    const std::optional<fixtures::Box> painted = Painted(c.points, c.shape);
    ASSERT_TRUE(painted);
    // Never less than is painted, and no more than the rasteriser's pixel.
    for (const auto& [got, want] : {std::pair{extent.left, painted->llx}, std::pair{extent.top, painted->lly}}) {
      EXPECT_LE(got, want + 0.05);
      EXPECT_GE(got, want - 0.6);
    }
    for (const auto& [got, want] : {std::pair{extent.right, painted->urx}, std::pair{extent.bottom, painted->ury}}) {
      EXPECT_GE(got, want - 0.05);
      EXPECT_LE(got, want + 0.6);
    }
  }
}

TEST(PlotInk, PolylinesTheDriverJoinsGetTheirJoin) {
  const StrokeShape miter{10, Cap::kFlat, Join::kMiter, false};
  const std::vector<PointD> first{{100, 100}, {200, 100}}, second{{200, 100}, {100, 140}}, apart{{300, 300}, {400, 300}};
  // On its own each polyline ends square near x = 200; continued, the miter
  // (about five half widths long) reaches on past it.
  Extent alone;
  AddStrokeExtent(first, miter, alone);
  AddStrokeExtent(second, miter, alone);
  EXPECT_LT(alone.right, 205);
  StrokeJoins joins(0);
  Extent joined;
  joins.Add(first, miter, joined);
  joins.Add(second, miter, joined);
  EXPECT_NEAR(joined.right, 251.5, 0.5);
  // Also when the next one ends there (the driver walks it backwards).
  StrokeJoins backwards(0);
  Extent reversed;
  backwards.Add(first, miter, reversed);
  backwards.Add(std::vector<PointD>(second.rbegin(), second.rend()), miter, reversed);
  EXPECT_DOUBLE_EQ(reversed.right, joined.right);
  // Another callback between them: no join.
  StrokeJoins reset(0);
  Extent separate;
  reset.Add(first, miter, separate);
  reset.Reset();
  reset.Add(second, miter, separate);
  EXPECT_DOUBLE_EQ(separate.right, alone.right);
  // Nor where they do not meet.
  reset.Add(apart, miter, separate);
  EXPECT_DOUBLE_EQ(separate.right, 400);
}

TEST(PlotInk, FollowingAPolylineLeavesTheOpenPathAsMeasuringItDoes) {
  // Followed or measured, a run of polylines leaves the same open path: the
  // same join for the polyline after it.
  const StrokeShape miter{10, Cap::kFlat, Join::kMiter, false};
  using Dots = std::vector<DevicePoint>;
  const std::vector<Dots> runs[] = {
      {{{100, 100}, {200, 100}}},
      {{{100, 100}, {200, 100}}, {{200, 100}, {200, 100}, {250, 180}}},                // forwards, a repeat
      {{{100, 100}, {200, 100}}, {{250, 180}, {250, 180}, {200, 100}}},                // backwards
      {{{100, 100}, {200, 100}}, {{300, 300}, {300, 300}}},                            // no length: kept as it was
      {{{100, 100}, {150, 100}, {150, 100}}, {{400, 100}, {400, 200}, {400, 100}}},    // apart, turning back
  };
  const std::vector<PointD> probes[] = {{{400, 100}, {300, 0}}, {{250, 180}, {0, 0}}, {{200, 100}, {100, 160}},
                                        {{150, 100}, {140, 300}}};
  for (const std::vector<Dots>& run : runs) {
    for (const std::vector<PointD>& probe : probes) {
      StrokeJoins measured(0), followed(0);
      Extent unused;
      for (const Dots& line : run) {
        std::vector<PointD> points;
        for (const DevicePoint& d : line) points.push_back({static_cast<double>(d.x), static_cast<double>(d.y)});
        measured.Add(points, miter, unused);
        followed.Follow(line);
      }
      Extent a, b;
      measured.Add(probe, miter, a);
      followed.Add(probe, miter, b);
      EXPECT_EQ(a.Rect().left, b.Rect().left);
      EXPECT_EQ(a.Rect().top, b.Rect().top);
      EXPECT_EQ(a.Rect().right, b.Rect().right);
      EXPECT_EQ(a.Rect().bottom, b.Rect().bottom);
    }
  }
}

TEST(PlotInk, AFigurePageHoldsItsDotsInsideItsBoxAtEveryResolution) {
  std::mt19937 random(19);
  std::uniform_real_distribution<double> size(1, 40000);
  for (int32_t dpi : {10, 72, 96, 150, 300, 301, 600, 1200, 2400, 5000}) {
    for (int i = 0; i < 200; ++i) {
      const double dots = size(random) * dpi / 300;
      SCOPED_TRACE(std::to_string(dpi) + " dpi, " + std::to_string(dots) + " dots");
      for (bool vertical : {false, true}) {
        const int32_t length = FigurePaperLength(dots, dpi, vertical);
        if (length == 0) continue;  // more than 32-bit dots at this resolution
        const auto area = [&](int32_t l) { return vertical ? FigureArea(1, l, dpi) : FigureArea(l, 1, dpi); };
        const RECT got = area(length);
        const double held = vertical ? got.bottom - got.top : got.right - got.left;
        EXPECT_GE(held, dots + 1) << "the dots and half a dot on each side";
        const RECT less = area(length - 1);
        EXPECT_LT(vertical ? less.bottom - less.top : less.right - less.left, dots + 1) << "the smallest such paper";
        // Inside the bounding box: dot d lies at d × 72 / dpi points.
        const double box = std::trunc(length * 72.0 / 254);
        if (vertical) {
          const double top = static_cast<double>(int64_t{length} * dpi) / 254;
          EXPECT_LE((top - got.top) * 72 / dpi, box + 1e-6);
          EXPECT_GE((top - got.bottom) * 72 / dpi, -1e-6);
        } else {
          EXPECT_LE(got.right * 72.0 / dpi, box + 1e-6);
        }
        EXPECT_LE(got.right, int64_t{dpi} * length / 254);
      }
    }
  }
}

}  // namespace
