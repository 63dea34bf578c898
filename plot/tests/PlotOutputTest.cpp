// The vector output as the driver sees it: what each player operation
// becomes in the driver's callbacks, read back from the page the driver
// wrote, and what Ghostscript then draws.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/emf/EmfRecords.h"
#include "platform/emf/Fonts.h"
#include "plot/tests/PlotTestSupport.h"
#include "tests/fixtures/Ghostscript.h"

namespace {

using plottest::Body;
using plottest::Count;
using plottest::Draw;
using plottest::Drawing;
using plottest::Geometric;
using plottest::Line;
using plottest::PlotTest;
using plottest::Rectangle;
using plottest::Solid;
using plot::PlotOutput;

constexpr uint32_t kRed = 0x000000FF, kBlue = 0x00FF0000, kWhite = 0x00FFFFFF;

TEST_F(PlotTest, AFillInABrushColourSelectsAPenOfThatColourFirst) {
  const std::string page = Page([](PlotOutput& out) {
    out.FillPath(Rectangle(100, 100, 200, 200), emf::FillRule::kEvenOdd, Solid(kRed), emf::R2_COPYPEN);
    out.FillPath(Rectangle(300, 100, 400, 200), emf::FillRule::kNonZero, Solid(kBlue), emf::R2_COPYPEN);
  });
  const std::string body = Body(page);
  // One straight figure is a polygon, filled by its rule, in the pen's colour.
  const size_t red = body.find("1.00 0.00 0.00 E\r\n24.00 716.98 m ");
  ASSERT_NE(red, std::string::npos) << body;
  EXPECT_NE(body.find("x q ", red), std::string::npos) << body;
  const size_t blue = body.find("0.00 0.00 1.00 E\r\n72.00 716.98 m ");
  ASSERT_NE(blue, std::string::npos) << body;
  EXPECT_NE(body.find("x t ", blue), std::string::npos) << body;
  EXPECT_TRUE(fixtures::GsReadsCleanly(page));
}

TEST_F(PlotTest, FiguresWithCurvesStayWholeAndSeveralFiguresFillAsOne) {
  emf::Path path;
  path.MoveTo({100, 100});
  path.LineTo({300, 100});
  path.CubicTo({350, 150}, {350, 250}, {300, 300});
  path.LineTo({100, 300});
  path.Close();
  path.Append(Rectangle(150, 150, 250, 250));
  const std::string page = Page([&](PlotOutput& out) {
    out.FillPath(path, emf::FillRule::kEvenOdd, Solid(kRed), emf::R2_COPYPEN);
  });
  const std::string body = Body(page);
  // The first figure is one curve call (its straight pieces curves too), the
  // second a polygon; both in one bracket, filled once by the even-odd rule.
  EXPECT_EQ(Count(body, " m "), 2u) << body;
  EXPECT_EQ(Count(body, " c "), 3u) << body;  // the fill closes the figure itself
  EXPECT_EQ(Count(body, " q "), 1u) << body;
  auto image = fixtures::RenderPage(page, 72);
  ASSERT_TRUE(image);
  // 72 dpi: dot d is at d * 0.24 points from the printable area's corner
  // (16.44, 50.46 from the sheet's bottom left; the box is 841 high).
  auto at = [&](double x, double y) { return image->At(static_cast<int>(16.44 + x * 0.24), static_cast<int>(841 - 791.46 + y * 0.24)); };
  EXPECT_EQ(at(120, 120), (fixtures::Rgb{255, 0, 0}));
  EXPECT_EQ(at(200, 200), fixtures::kWhite) << "the hole";
  EXPECT_EQ(at(335, 200), (fixtures::Rgb{255, 0, 0})) << "inside the curve";
}

TEST_F(PlotTest, ConnectedStrokesAreStrokedOnceWithTheirPen) {
  const emf::Pen pen = Geometric(2, kBlue, {9, 3});
  const std::string page = Page([&](PlotOutput& out) {
    out.StrokePath(Line({{100, 100}, {200, 100}}), pen, emf::R2_COPYPEN);
    out.StrokePath(Line({{200, 100}, {200, 200}}), pen, emf::R2_COPYPEN);
    out.StrokePath(Line({{500, 500}, {600, 500}}), pen, emf::R2_COPYPEN);
  });
  const std::string body = Body(page);
  // The pen is selected once: user dashes and width in points at 300 dpi.
  EXPECT_EQ(Count(body, " [2.16 0.72] 0 d 0.48 w  1 J  1 j 0.00 0.00 1.00 E\r\n"), 1u) << body;
  // The first two lines meet and share one stroke; the third has its own.
  EXPECT_EQ(Count(body, "X\r\n"), 2u) << body;
  EXPECT_EQ(Count(body, " m "), 2u) << body;
  EXPECT_TRUE(fixtures::GsReadsCleanly(page));
}

TEST(PenRecord, FromThePlayersPen) {
  struct Case {
    const char* what;
    emf::Pen pen;
    DWORD style;
    DWORD width;
    std::vector<DWORD> dashes;
  };
  emf::Pen cosmetic;
  cosmetic.paint = Solid(0);
  emf::Pen flat = Geometric(4.4, 0);
  flat.cap = emf::Pen::Cap::kFlat;
  flat.join = emf::Pen::Join::kMiter;
  emf::Pen scaled = Geometric(2, 0, {3, 1});
  scaled.penSpace = {2, 0, 0, 2, 0, 0};
  const Case cases[] = {
      {"a cosmetic pen is one dot", cosmetic, PS_GEOMETRIC, 1, {}},
      {"width in dots, caps and joins", flat, PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER, 4, {}},
      {"thinner than a dot", Geometric(0.2, 0), PS_GEOMETRIC, 1, {}},
      {"dashes in pen space to dots", scaled, PS_GEOMETRIC | PS_USERSTYLE, 4, {6, 2}},
      {"an odd count runs twice", Geometric(1, 0, {4, 2, 1}), PS_GEOMETRIC | PS_USERSTYLE, 1, {4, 2, 1, 4, 2, 1}},
      {"at most ten entries", Geometric(1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), PS_GEOMETRIC | PS_USERSTYLE, 1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"gaps only would draw nothing: solid", Geometric(1, 0, {0, 0}), PS_GEOMETRIC, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PenRecord record = PlotOutput::MakePen(c.pen, 0x00123456);
    EXPECT_EQ(record.elpPenStyle, c.style);
    EXPECT_EQ(record.elpWidth, c.width);
    EXPECT_EQ(record.elpColor, 0x00123456u);
    ASSERT_EQ(record.elpNumEntries, c.dashes.size());
    for (size_t i = 0; i < c.dashes.size(); ++i) EXPECT_EQ(record.elpStyleEntry[i], c.dashes[i]) << i;
  }
}

TEST_F(PlotTest, ClipsBecomeTheDriversClipLists) {
  auto clipOf = [](std::vector<RECT> rects) {
    emf::Clip clip;
    clip.unlimited = false;
    clip.rects = std::move(rects);
    return clip;
  };
  const std::string page = Page([&](PlotOutput& out) {
    const RECT all = out.DeviceBounds();
    // Cut to the page, as the player starts: no clip at all.
    out.SetClip(clipOf({all}));
    out.FillPath(Rectangle(10, 10, 20, 20), emf::FillRule::kNonZero, Solid(kRed), emf::R2_COPYPEN);
    // Two rectangles: one clip path of two outlines.
    out.SetClip(clipOf({RECT{100, 100, 200, 200}, RECT{300, 100, 400, 200}}));
    out.FillPath(Rectangle(0, 0, 500, 500), emf::FillRule::kNonZero, Solid(kBlue), emf::R2_COPYPEN);
    // Nothing passes an empty clip.
    out.SetClip(clipOf({}));
    out.FillPath(Rectangle(0, 0, 500, 500), emf::FillRule::kNonZero, Solid(0x0000FF00), emf::R2_COPYPEN);
  });
  const std::string body = Body(page);
  EXPECT_EQ(Count(body, " o\r\n"), 1u) << body;
  EXPECT_EQ(Count(body, " h n a\r\n"), 1u) << body;
  EXPECT_LT(body.find("1.00 0.00 0.00 E"), body.find(" o\r\n")) << "the first fill is not clipped";
  EXPECT_EQ(body.find("0.00 1.00 0.00 E"), std::string::npos) << "the third fill is not drawn";
  auto image = fixtures::RenderPage(page, 72);
  ASSERT_TRUE(image);
  const int top = 841 - 791;
  EXPECT_EQ(image->At(16 + 36, top + 36), (fixtures::Rgb{0, 0, 255})) << "inside the first rectangle";
  EXPECT_EQ(image->At(16 + 60, top + 36), fixtures::kWhite) << "between the rectangles";
}

TEST_F(PlotTest, TextBecomesFilledGlyphOutlines) {
  emf::LogFont font;
  font.face = u"DejaVu Sans";
  font.height = -100;
  emf::TextRun run;
  run.font.resolved = emf::FindFace(font);
  ASSERT_TRUE(run.font.resolved);
  // Far from the origin on purpose: every glyph counts wherever it lies.
  for (int i = 0; i < 4; ++i) {
    run.glyphs.push_back(run.font.resolved->Glyph(U'H'));
    run.origins.push_back({1000.0 + 150 * i, 2000});
  }
  run.glyphSpace = {200, 0, 0, 200, 0, 0};
  run.color = kRed;
  const std::string page = Page([&](PlotOutput& out) { out.DrawText(run); });
  const std::string body = Body(page);
  EXPECT_EQ(body.find("findfont"), std::string::npos);
  EXPECT_EQ(Count(body, " m "), 4u) << "one outline a glyph";
  EXPECT_NE(body.find("1.00 0.00 0.00 E"), std::string::npos);
  auto image = fixtures::RenderPage(page, 72);
  ASSERT_TRUE(image);
  // The last H's left stem: x from 1450, baseline at 2000, 200 dots high.
  const int top = 841 - 791;
  EXPECT_EQ(image->At(16 + static_cast<int>(1480 * 0.24), top + static_cast<int>(1950 * 0.24)),
            (fixtures::Rgb{255, 0, 0}));
}

// Top row red, green; bottom row blue, white.
std::shared_ptr<emf::Image> Quadrants() {
  return plottest::MakeImage(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
}

TEST_F(PlotTest, BitmapsKeepTheirRowsAndColours) {
  const std::string page = Page([&](PlotOutput& out) {
    out.DrawImage(Draw(Quadrants(), 300, 300, 600, SRCCOPY));
    out.DrawImage(Draw(Quadrants(), 1200, 300, 600, NOTSRCCOPY));
  });
  EXPECT_EQ(Count(page, "rgbimage\r\n"), 2u);
  auto image = fixtures::RenderPage(page, 72);
  ASSERT_TRUE(image);
  const int top = 841 - 791;
  auto at = [&](double x, double y) { return image->At(16 + static_cast<int>(x * 0.24), top + static_cast<int>(y * 0.24)); };
  EXPECT_EQ(at(450, 450), (fixtures::Rgb{255, 0, 0})) << "top left";
  EXPECT_EQ(at(750, 450), (fixtures::Rgb{0, 255, 0})) << "top right";
  EXPECT_EQ(at(450, 750), (fixtures::Rgb{0, 0, 255})) << "bottom left";
  EXPECT_EQ(at(1350, 450), (fixtures::Rgb{0, 255, 255})) << "inverted red";
  EXPECT_EQ(at(1650, 750), (fixtures::Rgb{0, 0, 0})) << "inverted white";
}

// Hatches are lines however fine their tiles: a tint would hide what a
// screen shows (the player keeps tiles as large as a screen's).
TEST_F(PlotTest, FiguresStrokedTogetherPlotAsTheyWouldOneByOne) {
  // What the player hands over as one StrokeEach: the page must be the one
  // the figures make stroked one at a time, the shadow's replay included.
  emf::Pen dashed = Geometric(2, kBlue, {9, 3});
  emf::Pen gaps = dashed;
  gaps.gapColor = kRed;
  struct Case {
    const char* what;
    emf::Pen pen;
    uint32_t rop2;
    std::vector<std::vector<emf::PointD>> figures;
    std::vector<emf::PointD> before = {};  // a stroke of its own first, left open by the driver
  };
  const std::vector<std::vector<emf::PointD>> lines = {
      {{100, 100}, {200, 100}}, {{200, 100}, {200, 200}}, {{200, 200}, {200, 200}}, {{500, 500}, {600, 500}, {600, 650}}};
  const Case cases[] = {
      {"a plain pen", dashed, emf::R2_COPYPEN, lines},
      {"dashes over their gaps' colour", gaps, emf::R2_COPYPEN, lines},
      {"an inverted pen", dashed, 4 /* R2_NOTCOPYPEN */, lines},
      {"a raster operation from the shadow", dashed, emf::R2_XORPEN, lines},
      {"one figure far off the page", dashed, emf::R2_COPYPEN, {{{100, 100}, {200, 100}}, {{300, 300}, {1.0e13, 300}}}},
      {"one figure with a point that is no number", dashed, emf::R2_COPYPEN,
       {{{100, 100}, {200, 100}}, {{300, 300}, {std::nan(""), 300}}, {{400, 400}, {500, 400}}}},
      // The driver joins polylines to its open stroke: lines that continue
      // one another go to it as one only where it would take them alike.
      {"a run that continues the open stroke", dashed, emf::R2_COPYPEN,
       {{{400, 300}, {500, 300}}, {{500, 300}, {500, 300}}, {{500, 300}, {500, 400}}}, {{300, 300}, {400, 300}}},
      {"a run whose first line ends on the open stroke", dashed, emf::R2_COPYPEN,
       {{{500, 500}, {400, 300}}, {{400, 300}, {450, 450}}, {{450, 450}, {460, 470}}}, {{300, 300}, {400, 300}}},
      {"a run that would end on the open stroke", dashed, emf::R2_COPYPEN,
       {{{600, 600}, {650, 650}}, {{650, 650}, {700, 650}}, {{700, 650}, {400, 300}}, {{400, 300}, {420, 320}}},
       {{300, 300}, {400, 300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emf::Path all;
    for (const auto& figure : c.figures) all.Append(Line(figure));
    // Each drawing as its operations, so that the shadow's replay plays as
    // many of them as it is asked to.
    Drawing oneByOne, together;
    for (Drawing* drawing : {&oneByOne, &together}) {
      drawing->push_back([](emf::Output& o) {
        o.FillPath(Rectangle(0, 0, 800, 800), emf::FillRule::kNonZero, Solid(kWhite), emf::R2_COPYPEN);
      });
      if (!c.before.empty()) drawing->push_back([&](emf::Output& o) { o.StrokePath(Line(c.before), c.pen, c.rop2); });
    }
    for (const auto& figure : c.figures) {
      oneByOne.push_back([&, figure](emf::Output& o) { o.StrokePath(Line(figure), c.pen, c.rop2); });
    }
    together.push_back([&](emf::Output& o) { o.StrokeEach(all, c.pen, c.rop2); });
    auto plotted = [&](const Drawing& drawing, PlotOutput::Tally* counts) {
      plot::PlotOutputOptions options;
      options.replay = [&](emf::Output& o, uint64_t operations) {
        for (size_t i = 0; i < drawing.size() && i < operations; ++i) drawing[i](o);
      };
      return Page([&](emf::Output& o) { for (auto& op : drawing) op(o); }, options, counts);
    };
    PlotOutput::Tally apartCounts, joinedCounts;
    const std::string expected = Body(plotted(oneByOne, &apartCounts));
    const std::string page = plotted(together, &joinedCounts);
    EXPECT_EQ(Body(page), expected);
    EXPECT_EQ(joinedCounts.rasterPieces, apartCounts.rasterPieces);
    if (c.rop2 == emf::R2_XORPEN) {
      EXPECT_GT(apartCounts.rasterPieces, 0u);
    }
    EXPECT_EQ(joinedCounts.operations, apartCounts.operations) << "every figure counts";
    EXPECT_TRUE(fixtures::GsReadsCleanly(page));
  }
}

TEST_F(PlotTest, HatchesAreLinesCutToTheShapeHoweverFine) {
  emf::Brush hatch;
  hatch.kind = emf::Brush::Kind::kHatch;
  hatch.hatch = emf::HS_HORIZONTAL;
  hatch.color = kBlue;
  hatch.tileSpace = {4, 0, 0, 4, 0, 0};  // 32 dots from line to line
  emf::Brush fine = hatch;
  fine.tileSpace = {0.5, 0, 0, 0.5, 0, 0};  // 4 dots
  const std::string lines = Body(Page([&](PlotOutput& out) {
    out.FillPath(Rectangle(0, 0, 320, 320), emf::FillRule::kNonZero, hatch, emf::R2_COPYPEN);
  }));
  // Lines at 30, 62, ... 318: ten of them, each cut to the square.
  EXPECT_EQ(Count(lines, " m "), 10u) << lines;
  EXPECT_NE(lines.find("0.00 0.00 1.00 E"), std::string::npos);
  const std::string dense = Body(Page([&](PlotOutput& out) {
    out.FillPath(Rectangle(0, 0, 320, 320), emf::FillRule::kNonZero, fine, emf::R2_COPYPEN);
  }));
  EXPECT_EQ(Count(dense, " m "), 80u);
  EXPECT_NE(dense.find("0.00 0.00 1.00 E"), std::string::npos);
  EXPECT_EQ(dense.find("0.87 0.87 1.00 E"), std::string::npos) << "a tint";
}

}  // namespace
