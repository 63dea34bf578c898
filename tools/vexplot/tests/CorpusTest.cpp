// Every metafile of the shared corpus, plotted as a user plots it.
//
// Sound files (corpus/emf): `vexplot plot --fit` makes an EPS page that
// Ghostscript reads without an error, and that looks like the preview
// `vexplot render --fit` draws of the same page through the metafile
// player's raster output. Both are drawn at 150 pixels an inch and compared
// pixel by pixel, each pixel against the other picture's pixels within one
// pixel of it (the plot rounds to whole dots, Ghostscript and cairo round
// edges each their own way). A pixel differs when no such neighbour is
// within 80 of it in every colour channel. The tolerance:
//   - at most 2 % of the page's pixels differ, and
//   - at most 25 % of the inked pixels (those darker than 200 in some
//     channel in either picture) differ.
// What remains is where the two renderers truly differ: Ghostscript fills
// glyph outlines without smoothing where cairo smooths text, dash patterns
// start anew where the driver joins polylines, and raster pieces (raster
// operations, alpha blending) are averaged. A page with a missing or
// misplaced part fails the second bound by far. On failure both pictures
// are kept in the test output folder.
//
// Figure pages: the plot's own page (the frame, and what the drawing marks)
// holds every mark Ghostscript's bbox device finds, within the half point
// by which the prolog's coordinate rounding moves a line at its resolution.
//
// Damaged files (corpus/emf-corrupted): the plot either fails with exit
// code 1, a message naming the file and what is wrong with it, and no plot
// file (nor anything half-written) left behind; or, where every record is
// well-formed, it plots like any other file. Never a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/Corpus.h"
#include "tests/fixtures/Ghostscript.h"
#include "tools/vexplot/tests/PageCompare.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace {

namespace fs = std::filesystem;
using clitest::Quote;
using clitest::Vexplot;
using clitest::Compare;
using clitest::Difference;
using clitest::GsReads;

constexpr double kResolution = 150;
constexpr double kMaxPageShare = 0.02;
constexpr double kMaxInkShare = 0.25;

// The metafiles of a corpus folder, by name; none when it is missing, which
// the test below reports.
std::vector<std::string> Files(const char* folder) {
  std::vector<std::string> files;
  for (const fs::path& file : fixtures::CorpusFilesIfPresent(folder))
    if (file.extension() == ".emf") files.push_back(file.filename().string());
  return files;
}

// The suites below have one test a file; without the corpus they would have
// none, and pass.
TEST(Corpus, IsThere) {
  EXPECT_FALSE(fixtures::CorpusFiles("emf").empty());
  EXPECT_FALSE(fixtures::CorpusFiles("emf-corrupted").empty());
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = fs::path(info.param).stem().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class SoundFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(SoundFiles, PlotToAPageThatLooksLikeTheirPreview) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "no gs";
  fixtures::TempDir dir;
  const std::string input = (fixtures::CorpusDir() / "emf" / GetParam()).string();
  const fs::path eps = dir.Path() / "plot.eps", plotted = dir.Path() / "plot.png", preview = dir.Path() / "preview.png";
  const clitest::Run plot = Vexplot(dir, "plot --fit -q " + Quote(input) + " -o " + Quote(eps.string()));
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_TRUE(plot.err.empty()) << plot.err;
  ASSERT_TRUE(GsReads(eps, plotted, dir.Path(), kResolution));
  const clitest::Run render =
      Vexplot(dir, "render --fit --dpi " + std::to_string(static_cast<int>(kResolution)) + " " + Quote(input) +
                       " -o " + Quote(preview.string()));
  ASSERT_EQ(render.status, 0) << render.err;

  fixtures::Image a, b;
  ASSERT_TRUE(fixtures::ReadPng(preview, a));
  ASSERT_TRUE(fixtures::ReadPng(plotted, b));
  EXPECT_LE(std::abs(a.width - b.width), 1);
  EXPECT_LE(std::abs(a.height - b.height), 2);
  const Difference d = Compare(a, b);
  const bool close = d.pageShare <= kMaxPageShare && d.inkShare <= kMaxInkShare;
  EXPECT_TRUE(close) << GetParam() << ": " << d.pageShare * 100 << " % of the page and " << d.inkShare * 100
                     << " % of the ink differ; pictures kept in " << fixtures::TestOutputDir().string();
  if (!close) {
    std::error_code ec;
    fs::create_directories(fixtures::TestOutputDir(), ec);
    const std::string stem = fs::path(GetParam()).stem().string();
    fs::copy_file(preview, fixtures::TestOutputDir() / (stem + ".preview.png"), fs::copy_options::overwrite_existing, ec);
    fs::copy_file(plotted, fixtures::TestOutputDir() / (stem + ".plot.png"), fs::copy_options::overwrite_existing, ec);
  }
}

TEST_P(SoundFiles, FigurePagesHoldAllTheyShow) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "no gs";
  fixtures::TempDir dir;
  const std::string input = (fixtures::CorpusDir() / "emf" / GetParam()).string();
  const fs::path eps = dir.Path() / "plot.eps";
  for (const char* page : {"drawing", "ink"}) {
    SCOPED_TRACE(page);
    const clitest::Run plot = Vexplot(dir, std::string("plot --force -q --page ") + page + " " + Quote(input) + " -o " +
                                               Quote(eps.string()));
    ASSERT_EQ(plot.status, 0) << plot.err;
    const std::string text = fixtures::ReadFile(eps);
    EXPECT_TRUE(fixtures::GsReadsCleanly(text));
    EXPECT_TRUE(fixtures::PaintedInsideDeclaredBox(text, 0.5));
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, SoundFiles, ::testing::ValuesIn(Files("emf")), TestName);

class DamagedFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedFiles, AreRefusedByNameOrPlottedWhole) {
  fixtures::TempDir dir;
  const std::string input = (fixtures::CorpusDir() / "emf-corrupted" / GetParam()).string();
  const fs::path out = dir.Path() / "out";
  fs::create_directories(out);
  const fs::path eps = out / "plot.eps";
  const clitest::Run plot = Vexplot(dir, "plot --fit -q " + Quote(input) + " -o " + Quote(eps.string()));
  ASSERT_NE(plot.status, -1) << "no crash, no hang";
  if (plot.status == 0) {
    EXPECT_TRUE(GsReads(eps, {}, dir.Path()));
    return;
  }
  EXPECT_EQ(plot.status, 1) << plot.err;
  EXPECT_NE(plot.err.find(input + ": "), std::string::npos) << "names the file: " << plot.err;
  const bool namesTheDamage = plot.err.find("record") != std::string::npos ||
                              plot.err.find("not an enhanced metafile") != std::string::npos;
  EXPECT_TRUE(namesTheDamage) << plot.err;
  EXPECT_TRUE(fs::is_empty(out)) << "no plot file, nothing half-written";
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedFiles, ::testing::ValuesIn(Files("emf-corrupted")), TestName);

}  // namespace
