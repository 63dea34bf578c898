// A plot in the document that includes it, as dvips includes a figure: a
// PostScript page paints itself grey and writes text, then runs the EPS file
// inside save and restore with showpage disabled (the usual wrapper for
// an included EPS file), and writes more text. Ghostscript renders the page; the
// grey and the text around the figure must survive, and the figure's ink
// must be where its bounding box puts it. A LaTeX document does the same
// through latex, dvips and graphicx where TeX is installed (label latex).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "examples/generator/EmfWriter.h"
#include "tests/fixtures/Ghostscript.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace {

namespace fs = std::filesystem;
using clitest::Quote;
using clitest::Vexplot;

using clitest::kSample;
constexpr int kMargin = 60;  // points (and pixels at 72 dpi) of grey around the figure

bool Grey(const fixtures::Rgb& c) { return c.r >= 120 && c.r <= 135 && c.g == c.r && c.b == c.r; }

struct Document {
  int width = 0, height = 0;  // points
  int figureTop = 0;          // pixel row of the figure box's top edge
  fixtures::Image page;
};

// The including page: grey all over, a line of text above the figure's
// place, the figure with its box's lower-left corner at (margin, margin),
// a line of text below it.
Document Include(const fixtures::TempDir& dir, const std::string& eps, const fixtures::Box& box) {
  Document d;
  const int w = static_cast<int>(box.urx - box.llx), h = static_cast<int>(box.ury - box.lly);
  d.width = w + 2 * kMargin;
  d.height = h + 2 * kMargin;
  d.figureTop = kMargin;
  std::string ps = "%!PS-Adobe-3.0\n<< /PageSize [" + std::to_string(d.width) + " " + std::to_string(d.height) +
                   "] >> setpagedevice\n"
                   "0.5 setgray 0 0 " + std::to_string(d.width) + " " + std::to_string(d.height) + " rectfill\n"
                   "0 setgray /Helvetica findfont 24 scalefont setfont\n"
                   "10 " + std::to_string(d.height - 40) + " moveto (Text before the figure) show\n"
                   "/BeginEPSF { /b4_Inc_state save def /dict_count countdictstack def /op_count count 1 sub def\n"
                   "  userdict begin /showpage {} def 0 setgray 0 setlinecap 1 setlinewidth 0 setlinejoin\n"
                   "  10 setmiterlimit [] 0 setdash newpath } bind def\n"
                   "/EndEPSF { count op_count sub {pop} repeat countdictstack dict_count sub {end} repeat\n"
                   "  b4_Inc_state restore } bind def\n"
                   "BeginEPSF\n" + std::to_string(kMargin - static_cast<int>(box.llx)) + " " +
                   std::to_string(kMargin - static_cast<int>(box.lly)) + " translate\n"
                   "%%BeginDocument: figure.eps\n" + eps + "\n%%EndDocument\nEndEPSF\n"
                   "0 setgray 10 20 moveto (Text after the figure) show\nshowpage\n";
  const fs::path source = dir.Write("document.ps", ps), png = dir.Path() / "document.png";
  const clitest::Run gs = clitest::Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -dTextAlphaBits=1 "
                                         "-dGraphicsAlphaBits=1 -sOutputFile=" + Quote(png.string()) + " " +
                                         Quote(source.string()),
                                         dir.Path());
  EXPECT_EQ(gs.status, 0) << gs.out << gs.err;
  EXPECT_EQ(gs.out.find("Error"), std::string::npos) << gs.out;
  EXPECT_TRUE(fixtures::ReadPng(png, d.page));
  return d;
}

bool Black(const fixtures::Rgb& c) { return c.r < 60 && c.g < 60 && c.b < 60; }

long Count(const fixtures::Image& image, int x0, int y0, int x1, int y1, bool (*what)(const fixtures::Rgb&)) {
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += what(image.At(x, y)) ? 1 : 0;
  return n;
}

// Pixels of a band of rows that are not grey.
long NotGrey(const fixtures::Image& image, int x0, int y0, int x1, int y1) {
  return Count(image, x0, y0, x1, y1, [](const fixtures::Rgb& c) { return !Grey(c); });
}

struct Checked {
  long outsideSpoilt = 0;  // pixels around the figure that are no longer grey (text aside)
  long textBefore = 0, textAfter = 0;
  long inkMissing = 0;     // ink of the figure drawn alone that the document does not show in its place
  long ink = 0;
  long seeThrough = 0;     // pixels inside the figure's box where the page shows through
};

Checked Check(const fixtures::TempDir& dir, const std::string& eps) {
  Checked c;
  const std::optional<fixtures::Box> box = fixtures::DeclaredBoundingBox(eps);
  EXPECT_TRUE(box);
  if (!box) return c;
  const Document d = Include(dir, eps, *box);
  const fixtures::Image& page = d.page;
  const int w = static_cast<int>(box->urx - box->llx), h = static_cast<int>(box->ury - box->lly);
  // The text lines: the top and bottom 48 rows; the ring around the figure
  // between them stays grey.
  c.textBefore = Count(page, 0, 0, page.width, 48, Black);
  c.textAfter = Count(page, 0, page.height - 48, page.width, page.height, Black);
  c.outsideSpoilt = NotGrey(page, 0, 48, kMargin, page.height - 48) +
                    NotGrey(page, kMargin + w, 48, page.width, page.height - 48) +
                    NotGrey(page, kMargin, 48, kMargin + w, d.figureTop) +
                    NotGrey(page, kMargin, d.figureTop + h, kMargin + w, page.height - 48);
  // The figure drawn alone, cropped to its box, lies at (margin, top).
  const std::optional<fixtures::Image> alone = fixtures::RenderPage(eps, 72);
  EXPECT_TRUE(alone);
  if (!alone) return c;
  for (int y = 0; y < alone->height; ++y) {
    for (int x = 0; x < alone->width; ++x) {
      const fixtures::Rgb in = page.At(kMargin + x, d.figureTop + y);
      if (Grey(in)) ++c.seeThrough;
      const fixtures::Rgb ink = alone->At(x, y);
      if (ink == fixtures::kWhite) continue;
      ++c.ink;
      if (std::abs(in.r - ink.r) > 8 || std::abs(in.g - ink.g) > 8 || std::abs(in.b - ink.b) > 8) ++c.inkMissing;
    }
  }
  return c;
}

// The rendered document, for a look when a check failed.
void KeepOnFailure(const fixtures::TempDir& dir, const std::string& name) {
  if (!::testing::Test::HasFailure()) return;
  std::error_code ec;
  fs::create_directories(fixtures::TestOutputDir(), ec);
  fs::copy_file(dir.Path() / "document.png", fixtures::TestOutputDir() / (name + ".png"),
                fs::copy_options::overwrite_existing, ec);
}

std::string PlotTo(const fixtures::TempDir& dir, const std::string& input, const std::string& options) {
  const fs::path eps = dir.Path() / "figure.eps";
  const clitest::Run run = Vexplot(dir, "plot -q --force " + options + " " + Quote(input) + " -o " + Quote(eps.string()));
  EXPECT_EQ(run.status, 0) << run.err;
  return fixtures::ReadFile(eps);
}

// 100 x 100 mm, with a thick line that runs 30 mm beyond its right edge.
std::string Overreaching(const fixtures::TempDir& dir) {
  emfwriter::EmfWriter emf(100, 100, 10);
  emf.Select(emf.ExtCreatePen(0x00010200, 40, 0x0000FF));  // geometric, flat caps, red
  emf.Polyline({{100, 500}, {1300, 500}});
  const std::vector<uint8_t> bytes = emf.Finish();
  return dir.Write("over.emf", std::string(bytes.begin(), bytes.end())).string();
}

TEST(Embed, AFigureInADocumentLeavesThePageAroundItAlone) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "no gs";
  fixtures::TempDir dir;
  struct Case {
    const char* what;
    std::string input;
    std::string options;
  };
  const Case cases[] = {
      {"the figure page", kSample, ""},
      {"what the drawing marks", kSample, "--page ink"},
      {"a drawing that reaches beyond its frame, clipped", Overreaching(dir), ""},
      {"a paper, no background", kSample, "--page paper --background none --landscape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Checked checked = Check(dir, PlotTo(dir, c.input, c.options));
    KeepOnFailure(dir, "embedded-" + std::to_string(&c - cases));
    EXPECT_EQ(checked.outsideSpoilt, 0) << "grey around the figure";
    EXPECT_GT(checked.textBefore, 200) << "the text before the figure";
    EXPECT_GT(checked.textAfter, 200) << "the text after it";
    EXPECT_GT(checked.ink, 2000);
    EXPECT_EQ(checked.inkMissing, 0) << "the figure's ink where its box says";
    EXPECT_GT(checked.seeThrough, 1000) << "no background: the page shows through";
  }
}

TEST(Embed, ABackgroundPaintsTheIncludingPage) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "no gs";
  fixtures::TempDir dir;
  // What --help and the README warn of: the background fills the whole
  // clipping area, which in a document is the document's page.
  const Checked checked = Check(dir, PlotTo(dir, kSample, "--background lightblue"));
  KeepOnFailure(dir, "embedded-background");
  EXPECT_GT(checked.outsideSpoilt, 10000);
  EXPECT_LT(checked.textBefore, 200) << "the text before the figure is gone";
  EXPECT_GT(checked.textAfter, 200) << "what comes after is drawn over it";
  EXPECT_EQ(checked.seeThrough, 0);
}

}  // namespace
