// A plot in a LaTeX document: latex with graphicx, dvips, Ghostscript. The
// text before and after the figure stays readable and the figure's ink is
// there; a figure with a background paints over the page it is on, text
// before it included, as --help and the README say.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/Ghostscript.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace {

namespace fs = std::filesystem;
using clitest::Quote;
using clitest::Vexplot;

using clitest::kSample;

constexpr char kDocument[] = R"(\documentclass{article}
\usepackage{graphicx}
\pagestyle{empty}
\begin{document}
\noindent Text before the figure.

\bigskip
\noindent\includegraphics[width=\textwidth]{figure.eps}

\bigskip
\noindent Text after the figure.
\end{document}
)";

bool Installed(const char* program) {
  return clitest::Shell("sh -c " + Quote(std::string("command -v ") + program), fs::temp_directory_path()).status == 0;
}

bool Black(const fixtures::Rgb& c) { return c.r < 80 && c.g < 80 && c.b < 80; }
// The bracket's light blue face.
bool Face(const fixtures::Rgb& c) { return c.b > 200 && c.r > 170 && c.r < 220 && c.g > 190 && c.g < 230; }

struct Rows {
  int firstInk = -1;   // the first row that is not white
  int firstBlank = -1;  // the first white row after it: the first line of text ends
  int firstFace = -1, lastFace = -1;  // rows with the figure's face colour
  int lastBlank = -1;  // the last white row before the last row that is not: the last line of text starts
  int lastInk = -1;
};

Rows Look(const fixtures::Image& page) {
  Rows r;
  std::vector<bool> blank(static_cast<size_t>(page.height), true);
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      const fixtures::Rgb c = page.At(x, y);
      if (!(c == fixtures::kWhite)) blank[static_cast<size_t>(y)] = false;
      if (Face(c)) {
        if (r.firstFace < 0) r.firstFace = y;
        r.lastFace = y;
      }
    }
    if (!blank[static_cast<size_t>(y)]) {
      if (r.firstInk < 0) r.firstInk = y;
      r.lastInk = y;
    } else if (r.firstInk >= 0 && r.firstBlank < 0) {
      r.firstBlank = y;
    }
  }
  for (int y = r.lastInk; y >= 0 && r.lastBlank < 0; --y)
    if (blank[static_cast<size_t>(y)]) r.lastBlank = y;
  return r;
}

long BlackIn(const fixtures::Image& page, int y0, int y1) {
  long n = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, page.height); ++y)
    for (int x = 0; x < page.width; ++x) n += Black(page.At(x, y)) ? 1 : 0;
  return n;
}

fixtures::Image Typeset(const fixtures::TempDir& dir, const std::string& options) {
  const clitest::Run plot =
      Vexplot(dir, "plot -q --force " + options + " " + Quote(kSample) + " -o " + Quote((dir.Path() / "figure.eps").string()));
  EXPECT_EQ(plot.status, 0) << plot.err;
  dir.Write("document.tex", kDocument);
  // Each in the document's folder, where latex and dvips look for the figure.
  const auto in = [&](const std::string& command) {
    return clitest::Shell("sh -c " + Quote("cd " + Quote(dir.Path().string()) + " && " + command), dir.Path());
  };
  const clitest::Run latex = in("latex -interaction=nonstopmode document.tex");
  EXPECT_EQ(latex.status, 0) << latex.out;
  const clitest::Run dvips = in("dvips -q -o document.ps document.dvi");
  EXPECT_EQ(dvips.status, 0) << dvips.err;
  const clitest::Run gs = in("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r100 -dTextAlphaBits=1 "
                             "-dGraphicsAlphaBits=1 -dLastPage=1 -sOutputFile=document.png document.ps");
  EXPECT_EQ(gs.status, 0) << gs.out << gs.err;
  fixtures::Image page;
  EXPECT_TRUE(fixtures::ReadPng(dir.Path() / "document.png", page));
  return page;
}

TEST(Latex, AFigureKeepsTheTextAroundIt) {
  if (!Installed("latex") || !Installed("dvips") || !fixtures::GhostscriptAvailable())
    GTEST_SKIP() << "latex, dvips or gs is not installed (texlive-latex-base, ghostscript)";
  fixtures::TempDir dir;
  const fixtures::Image plain = Typeset(dir, "");
  const Rows r = Look(plain);
  ASSERT_GE(r.firstFace, 0) << "the figure is on the page";
  EXPECT_GT(r.firstInk, 50) << "the page above the text is the page's own white";
  // The line of text before the figure, the figure, the line after it.
  ASSERT_LT(r.firstBlank, r.firstFace);
  ASSERT_GT(r.lastBlank, r.lastFace);
  const int before0 = r.firstInk, before1 = r.firstBlank, after0 = r.lastBlank, after1 = r.lastInk + 1;
  EXPECT_GT(BlackIn(plain, before0, before1), 100) << "the text before the figure";
  EXPECT_GT(BlackIn(plain, after0, after1), 100) << "the text after it";

  // A background fills the page it lands on: of the text, only what comes
  // after the figure shows.
  const fixtures::Image painted = Typeset(dir, "--background lightblue");
  EXPECT_EQ(Look(painted).firstInk, 0);
  EXPECT_EQ(BlackIn(painted, before0, before1), 0) << "the text before the figure is painted over";
  EXPECT_GT(BlackIn(painted, after0, after1), 100);
}

}  // namespace
