// The EMF+ fixtures (platform/emf/tests/PlusFixtures.h) plotted and
// previewed as a user does: `vexplot plot --fit` read by Ghostscript and
// `vexplot render --fit` both show each drawing's spots, and look alike;
// a dual drawing shows its EMF+ picture, and with --emf-plus=off its EMF
// one. What is translucent or a gradient reaches the plot as raster
// pieces, and only that.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "examples/generator/EmfPlusWriter.h"
#include "examples/generator/EmfWriter.h"
#include "platform/emf/tests/PlusSpots.h"
#include "tests/fixtures/Ghostscript.h"
#include "tools/vexplot/tests/PageCompare.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace {

namespace fs = std::filesystem;
using clitest::Quote;
using clitest::Vexplot;
using plusfixtures::Fixture;

constexpr double kResolution = 150;

fs::path FixtureFile(const Fixture& f) { return fs::path(VEX_SOURCE_DIR) / "platform/emf/tests/fixtures" / (f.name + ".emf"); }

::testing::AssertionResult PictureShows(const fs::path& png, const std::vector<plusfixtures::Spot>& spots) {
  fixtures::Image image;
  if (!fixtures::ReadPng(png, image)) return ::testing::AssertionFailure() << "no picture " << png;
  auto at = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3;
    return (uint32_t{image.rgb[i]} << 16) | (uint32_t{image.rgb[i + 1]} << 8) | image.rgb[i + 2];
  };
  plusfixtures::Placement where;
  if (!plusfixtures::FindDrawing(image.width, image.height, at, &where))
    return ::testing::AssertionFailure() << "no drawing on " << png;
  return plusfixtures::SpotsShow(spots, image.width, image.height, where, at);
}

void Keep(const fs::path& file, const std::string& name) {
  std::error_code ec;
  fs::create_directories(fixtures::TestOutputDir(), ec);
  fs::copy_file(file, fixtures::TestOutputDir() / name, fs::copy_options::overwrite_existing, ec);
}

class PlusFixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(PlusFixtures, PlotAndPreviewShowTheDrawing) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "no gs";
  const Fixture& f = GetParam();
  for (const bool plus : {true, false}) {
    if (!plus && f.withoutPlus.empty()) continue;
    const std::vector<plusfixtures::Spot>& spots = plus ? f.spots : f.withoutPlus;
    const std::string switches = plus ? "" : " --emf-plus=off";
    fixtures::TempDir dir;
    const fs::path eps = dir.Path() / "plot.eps", plotted = dir.Path() / "plot.png", preview = dir.Path() / "preview.png";
    const clitest::Run plot =
        Vexplot(dir, "plot --fit -q" + switches + " " + Quote(FixtureFile(f).string()) + " -o " + Quote(eps.string()));
    ASSERT_EQ(plot.status, 0) << plot.err;
    ASSERT_TRUE(clitest::GsReads(eps, plotted, dir.Path(), kResolution));
    const clitest::Run render = Vexplot(dir, "render --fit --dpi " + std::to_string(static_cast<int>(kResolution)) + switches +
                                                 " " + Quote(FixtureFile(f).string()) + " -o " + Quote(preview.string()));
    ASSERT_EQ(render.status, 0) << render.err;
    const std::string stem = f.name + (plus ? "" : ".emf-only");
    const bool previewShows = PictureShows(preview, spots), plotShows = PictureShows(plotted, spots);
    EXPECT_TRUE(previewShows) << stem << " preview: " << PictureShows(preview, spots).message();
    EXPECT_TRUE(plotShows) << stem << " plot: " << PictureShows(plotted, spots).message();
    fixtures::Image a, b;
    ASSERT_TRUE(fixtures::ReadPng(preview, a));
    ASSERT_TRUE(fixtures::ReadPng(plotted, b));
    const clitest::Difference d = clitest::Compare(a, b);
    EXPECT_LE(d.pageShare, 0.01) << stem;
    EXPECT_LE(d.inkShare, 0.1) << stem;
    if (!previewShows || !plotShows || d.pageShare > 0.01 || d.inkShare > 0.1) {
      Keep(preview, stem + ".preview.png");
      Keep(plotted, stem + ".plot.png");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EmfPlus, PlusFixtures, ::testing::ValuesIn(plusfixtures::Fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& param) {
                           std::string name = param.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// Opaque colours stay vector; translucent ones and gradients are plotted
// from the raster shadow.
TEST(PlusFixtures, OnlyWhatHasNoVectorFormIsRasterised) {
  fixtures::TempDir dir;
  for (const Fixture& f : plusfixtures::Fixtures()) {
    if (f.name != "plus-shapes" && f.name != "plus-alpha") continue;
    const fs::path eps = dir.Path() / (f.name + ".eps");
    const clitest::Run plot = Vexplot(dir, "plot --fit -q " + Quote(FixtureFile(f).string()) + " -o " + Quote(eps.string()));
    ASSERT_EQ(plot.status, 0) << plot.err;
    const std::string page = fixtures::ReadFile(eps);
    // Image text, not the prolog's definition of the procedure.
    const bool images = page.find(" rgbimage\r\n") != std::string::npos;
    EXPECT_EQ(images, f.name == "plus-alpha") << f.name;
  }
}

// A dual drawing whose EMF+ records are damaged: plotted and previewed from
// its plain records, with a warning that names the damage.
TEST(PlusFixtures, DamagedEmfPlusRecordsOfADualDrawingAreSetAsideWithAWarning) {
  emfwriter::EmfWriter emf(100, 80, plusfixtures::kPixelsPerMm);
  emfwriter::PlusRecords plus;
  plus.Header(true, plusfixtures::kDpi);
  plus.Record(0x4015, 1, emfwriter::Bytes().U32(99));  // a pen beyond the table
  emf.Comment(plus.Comment());
  emf.Select(emf.CreateBrush(0, 0x0000FF));
  emf.Rectangle(0, 0, 500, 400);
  fixtures::TempDir dir;
  const std::vector<uint8_t> bytes = emf.Finish();
  const fs::path input = dir.Write("damaged.emf", std::string(bytes.begin(), bytes.end()));
  const fs::path eps = dir.Path() / "damaged.eps", png = dir.Path() / "damaged.png";
  for (const std::string& command : {"plot --fit " + Quote(input.string()) + " -o " + Quote(eps.string()),
                                     "render --fit " + Quote(input.string()) + " -o " + Quote(png.string())}) {
    const clitest::Run run = Vexplot(dir, command);
    EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
    EXPECT_NE(run.err.find(input.string() + ": its EMF+ records are malformed and set aside"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("EmfPlusDrawPath): pen 99"), std::string::npos) << run.err;
  }
  fixtures::Image page;
  ASSERT_TRUE(fixtures::ReadPng(png, page));
  const size_t middle = (static_cast<size_t>(page.height / 2) * static_cast<size_t>(page.width) + static_cast<size_t>(page.width / 2)) * 3;
  EXPECT_EQ(page.rgb[middle], 255) << "the red EMF rectangle";
  EXPECT_EQ(page.rgb[middle + 2], 0);
}

}  // namespace
