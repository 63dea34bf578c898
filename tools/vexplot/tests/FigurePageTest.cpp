// The page a plot is made on, as a user sees it: the figure page (the
// drawing's frame, or what it marks) with no margins and no background, the
// paper page as before, the clip that keeps a plot inside its page, and the
// preview of each. Bounding boxes are parsed back and Ghostscript's bbox
// device says where the ink really is.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "examples/generator/EmfWriter.h"
#include "tests/fixtures/Ghostscript.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace {

namespace fs = std::filesystem;
using clitest::Quote;
using clitest::Vexplot;
using emfwriter::EmfWriter;

using clitest::kSample;

constexpr uint32_t kGeometric = 0x00010000, kSquareCap = 0x00000100, kMiterJoin = 0x00002000, kFlatCap = 0x00000200;
constexpr uint32_t kBlack = 0x000000, kBlue = 0xFF0000;

using clitest::Has;
double Points(double mm) { return mm / 25.4 * 72; }

std::string Write(const fixtures::TempDir& dir, const std::string& name, EmfWriter& emf) {
  const std::vector<uint8_t> bytes = emf.Finish();
  return dir.Write(name, std::string(bytes.begin(), bytes.end())).string();
}

// A drawing of one filled rectangle (reference pixels, ten a millimetre).
std::string Filled(const fixtures::TempDir& dir, const std::string& name, int32_t widthMm, int32_t heightMm,
                   std::array<int32_t, 4> rect, uint32_t colour) {
  EmfWriter emf(widthMm, heightMm, 10);
  emf.Select(emf.CreateBrush(0, colour));
  emf.Select(emfwriter::kStockNullPen);
  emf.Rectangle(rect[0], rect[1], rect[2], rect[3]);
  return Write(dir, name, emf);
}

// 297 x 210 mm (its frame, inclusive, 296.99 x 209.99), filled edge to edge.
std::string FullSheet(const fixtures::TempDir& dir) { return Filled(dir, "sheet.emf", 297, 210, {0, 0, 2970, 2100}, kBlue); }

// 200 x 150 mm with one small mark, 20 x 10 mm, at (50, 40) mm.
std::string SmallMark(const fixtures::TempDir& dir) { return Filled(dir, "mark.emf", 200, 150, {500, 400, 701, 501}, kBlack); }

// 100 x 50 mm, its frame stroked along its edges with a 4 mm pen: half of
// the stroke lies outside the frame.
std::string FramedBox(const fixtures::TempDir& dir) {
  EmfWriter emf(100, 50, 10);
  emf.Select(emf.ExtCreatePen(kGeometric | kSquareCap | kMiterJoin, 40, kBlack));
  emf.Select(emfwriter::kStockNullBrush);
  emf.Rectangle(0, 0, 1000, 500);
  return Write(dir, "framed.emf", emf);
}

// 100 x 100 mm whose thin line runs 30 mm beyond the right edge.
std::string Overreaching(const fixtures::TempDir& dir) {
  EmfWriter emf(100, 100, 10);
  emf.Select(emf.ExtCreatePen(kGeometric | kFlatCap, 10, kBlack));
  emf.Polyline({{100, 500}, {1300, 500}});
  emf.Polyline({{100, 100}, {900, 100}});
  return Write(dir, "over.emf", emf);
}

struct Plotted {
  clitest::Run run;
  std::string page;
  fixtures::Box box;      // as declared
  fixtures::Box painted;  // as Ghostscript finds the ink
};

Plotted Plot(const fixtures::TempDir& dir, const std::string& input, const std::string& options) {
  Plotted p;
  const fs::path eps = dir.Path() / "out.eps";
  p.run = Vexplot(dir, "plot --force " + options + " " + Quote(input) + " -o " + Quote(eps.string()));
  p.page = fixtures::ReadFile(eps);
  if (auto box = fixtures::DeclaredBoundingBox(p.page)) p.box = *box;
  if (auto painted = fixtures::PaintedBoundingBox(p.page)) p.painted = *painted;
  return p;
}

TEST(FigurePage, ThePageIsTheDrawingRoundedUpNeverCut) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "no gs";
  fixtures::TempDir dir;
  struct Case {
    const char* what;
    std::function<std::string()> input;
    std::string options;
    double widthMm, heightMm;  // what the page must hold
    bool inkToTheEdges;        // the ink reaches the box on every side
  };
  const Case cases[] = {
      {"the sample, by default", [] { return kSample; }, "", 249.99, 179.99, false},
      {"the sample, --page drawing", [] { return kSample; }, "--page drawing", 249.99, 179.99, false},
      {"a sheet of 296.99 mm, once 0.1 mm short", [&] { return FullSheet(dir); }, "", 296.99, 209.99, true},
      {"... at 600 dpi", [&] { return FullSheet(dir); }, "--dpi 600", 296.99, 209.99, true},
      {"a stroke along the frame keeps its outer half", [&] { return FramedBox(dir); }, "", 103.9, 53.9, true},
      {"what a drawing marks, --page ink", [&] { return SmallMark(dir); }, "--page ink", 20, 10, true},
      {"the sample, --page ink", [] { return kSample; }, "--page ink", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Plotted p = Plot(dir, c.input(), c.options);
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_TRUE(p.run.err.empty()) << "nothing to warn of: " << p.run.err;
    EXPECT_TRUE(fixtures::GsReadsCleanly(p.page));
    EXPECT_EQ(p.box.llx, 0);
    EXPECT_EQ(p.box.lly, 0);
    // The box holds the drawing, whole points rounded up, with no more
    // than the rounding to spare.
    EXPECT_GE(p.box.urx, Points(c.widthMm));
    EXPECT_GE(p.box.ury, Points(c.heightMm));
    if (c.widthMm > 0) {
      EXPECT_LE(p.box.urx, std::ceil(Points(c.widthMm)) + 1);
      EXPECT_LE(p.box.ury, std::ceil(Points(c.heightMm)) + 1);
    }
    EXPECT_TRUE(fixtures::PaintedInsideDeclaredBox(p.page, 0));
    if (c.inkToTheEdges) {
      EXPECT_LT(p.painted.llx, 1.0);
      EXPECT_LT(p.painted.lly, 1.0);
      EXPECT_GT(p.painted.urx, p.box.urx - 1);
      EXPECT_GT(p.painted.ury, p.box.ury - 1);
    }
    EXPECT_FALSE(Has(p.page, " E e 0 0 0 E")) << "no background";
    EXPECT_TRUE(Has(p.page, "0.00 0.00 A\r\n")) << "no margins";
  }
}

TEST(FigurePage, WhatReachesBeyondTheFrameIsCutAndSaid) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "no gs";
  fixtures::TempDir dir;
  const std::string input = Overreaching(dir);
  Plotted p = Plot(dir, input, "");
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  EXPECT_TRUE(Has(p.run.err, "reaches up to 30.0 mm beyond its picture frame")) << p.run.err;
  EXPECT_TRUE(Has(p.run.err, "--page ink")) << p.run.err;
  EXPECT_LT(p.box.urx, Points(100 + 0.5) + 2) << "the page grew by half the pen";
  EXPECT_TRUE(Has(p.page, " h n a\r\n")) << "clipped to the page";
  EXPECT_TRUE(fixtures::PaintedInsideDeclaredBox(p.page, 0));
  // --page ink holds all of it; -q keeps quiet.
  p = Plot(dir, input, "--page ink -q");
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  EXPECT_TRUE(p.run.err.empty()) << p.run.err;
  EXPECT_GT(p.box.urx, Points(120));
  EXPECT_TRUE(fixtures::PaintedInsideDeclaredBox(p.page, 0));
}

TEST(FigurePage, ABackgroundOnlyWhenAskedFor) {
  fixtures::TempDir dir;
  struct Case {
    const char* what;
    std::string options;
    const char* background;  // the fill line, or none
    bool stored;             // after the properties dialog stored red and 600 dpi
  };
  // A colour chosen in the properties dialog is a colour asked for, on every
  // page; so is its resolution.
  const fs::path script = dir.Write("red.txt", "select 3002 \"Red\"\nselect 3003 \"600  dpi\"\nenter\n");
  const Case cases[] = {
      {"a figure page has none", "", nullptr, false},
      {"unless asked for", "--background white", "1.00 1.00 1.00 E e 0 0 0 E", false},
      {"a paper page keeps the driver's", "--page paper", "1.00 1.00 1.00 E e 0 0 0 E", false},
      {"the stored colour", "", "1.00 0.00 0.00 E e 0 0 0 E", true},
      {"the stored colour on paper", "--page paper", "1.00 0.00 0.00 E e 0 0 0 E", true},
      {"none for this plot", "--background none", nullptr, true},
  };
  bool stored = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stored && !stored) {
      ASSERT_EQ(Vexplot(dir, "properties --script " + Quote(script.string())).status, 0);
      stored = true;
    }
    const Plotted p = Plot(dir, kSample, c.options);
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_EQ(Has(p.page, " E e 0 0 0 E"), c.background != nullptr);
    if (c.background) {
      EXPECT_TRUE(Has(p.page, c.background));
    }
    // The 0.7 mm border: 8 dots at 300 dpi, 17 at 600.
    EXPECT_TRUE(Has(p.page, c.stored ? " [] 0 d 2.04 w " : " [] 0 d 1.92 w "));
  }
}

TEST(FigurePage, PaperPagesAndTheOptionsOfAPaper) {
  fixtures::TempDir dir;
  struct Case {
    std::string options;
    int status;
    const char* present;  // in the page, or in the message
  };
  const Case cases[] = {
      {"--page paper", 0, "%%BoundingBox: 0 0 595 841\r\n"},
      {"--paper A3", 0, "%%BoundingBox: 0 0 841 1190\r\n"},
      {"--landscape", 0, "%%BoundingBox: 0 0 841 595\r\n"},
      {"--fit", 0, "%%BoundingBox: 0 0 595 841\r\n"},
      {"--page paper --paper A5 --landscape", 0, "%%BoundingBox: 0 0 595 419\r\n"},
      {"--page ink --paper A3", 2, "--paper is for a paper page"},
      {"--page drawing --fit", 2, "--fit is for a paper page"},
      {"--page sheet", 2, "--page sheet: drawing (the picture frame), ink (what the drawing marks) or paper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Plotted p = Plot(dir, kSample, "-q " + c.options);
    EXPECT_EQ(p.run.status, c.status) << p.run.err;
    EXPECT_TRUE(Has(c.status == 0 ? p.page : p.run.err, c.present)) << p.run.err;
  }
}

TEST(FigurePage, APaperPageIsClippedWhereTheDrawingReachesBeyondIt) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "no gs";
  fixtures::TempDir dir;
  // The sample is 250 mm wide; A4 upright prints 198.4 mm of it.
  Plotted p = Plot(dir, kSample, "--portrait");
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  EXPECT_TRUE(Has(p.run.err, "is cut at its edges")) << p.run.err;
  // The page's outline, from its top-left dot.
  EXPECT_TRUE(Has(p.page, " o\r\n0.00 740.98 m 562.32 740.98 x 562.32 0.10 x 0.00 0.10 x  h n a\r\n"));
  // The printable area: margins 5.8 mm left and right, 17.8 mm top and bottom.
  EXPECT_GE(p.painted.llx, Points(5.8) - 0.5);
  EXPECT_LE(p.painted.urx, Points(210 - 5.8) + 0.5);
  EXPECT_GE(p.painted.lly, Points(17.8) - 0.5);
  EXPECT_LE(p.painted.ury, Points(297 - 17.8) + 0.5);
  // Where it fits, only the clips the drawing asks for.
  p = Plot(dir, kSample, "--landscape");
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  EXPECT_TRUE(Has(p.page, " h n a\r\n"));
  EXPECT_FALSE(Has(p.page, "0.00 562.39 m 740.88 562.39 x 740.88 0.07 x 0.00 0.07 x  h n a"));
}

TEST(FigurePage, ThePreviewShowsTheSamePage) {
  fixtures::TempDir dir;
  const fs::path png = dir.Path() / "preview.png";
  for (const char* page : {"", "--page ink", "--page paper"}) {
    SCOPED_TRACE(page);
    const Plotted p = Plot(dir, kSample, std::string("-q ") + page);
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    const clitest::Run run =
        Vexplot(dir, "render --force --dpi 72 " + std::string(page) + " " + Quote(kSample) + " -o " + Quote(png.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    fixtures::Image image;
    ASSERT_TRUE(fixtures::ReadPng(png, image));
    EXPECT_EQ(image.width, static_cast<int>(p.box.urx));
    EXPECT_EQ(image.height, static_cast<int>(p.box.ury));
    EXPECT_GT(image.Count(fixtures::kBlack, 60), 2000) << "the drawing's lines";
  }
}

}  // namespace
