// A drawing with a damaged record (DamagedFixtures.h): refused whole by
// plot and render, unless --partial draws it as far as the records before
// the damage, with a warning that names the record and a summary that says
// the plot is partial.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/emf/tests/fixtures/PlayerFixtures.h"
#include "tools/vexplot/tests/FixturePictures.h"

namespace {

using namespace vexplottest;
namespace fs = std::filesystem;
using clitest::Quote;

bool Blue(Rgb c) { return c.b > 150 && c.r < 80 && c.g < 80; }
bool RedInk(Rgb c) { return c.r > 150 && c.g < 80 && c.b < 80; }

long CountOf(const Image& image, bool (*ink)(Rgb)) {
  long n = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) n += ink(image.At(x, y));
  return n;
}

struct Damaged {
  emffixtures::DamagedPlace place;
  std::string where;  // "record N at offset O"
  std::vector<uint8_t> bytes;
};

Damaged Fixture() {
  Damaged d;
  d.bytes = emffixtures::DamagedRecord(&d.place);
  d.where = "record " + std::to_string(d.place.number) + " at offset " + std::to_string(d.place.offset);
  return d;
}

TEST(DamagedFixtures, AreRefusedWholeWithoutPartial) {
  const Damaged damaged = Fixture();
  fixtures::TempDir dir;
  const std::string input = Quote(FixtureFile("damaged-record").string());
  const fs::path eps = dir.Path() / "plot.eps", png = dir.Path() / "render.png";
  for (const std::string& command : {"plot -q " + input + " -o " + Quote(eps.string()),
                                     "render " + input + " -o " + Quote(png.string())}) {
    SCOPED_TRACE(command);
    const clitest::Run run = clitest::Vexplot(dir, command);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(damaged.where + " (0x"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("EMR_POLYLINE16): points (1000000 x 4 bytes at 28) run past"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(eps));
  EXPECT_FALSE(fs::exists(png));
}

// With --partial both outputs draw the blue square before the damage and
// not the red one after it; the run succeeds, warns where it stopped, and
// its summary says the plot is partial.
TEST(DamagedFixtures, PartialDrawsTheRecordsBeforeTheDamage) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "no gs";
  const Damaged damaged = Fixture();
  fixtures::TempDir dir;
  // The fixture, and the fixture without its damaged record cut off in the
  // red square's: after the red brush's creation and selection.
  const fs::path cut = dir.Path() / "cut.emf";
  {
    std::vector<uint8_t> bytes = damaged.bytes;
    const auto at = bytes.begin() + damaged.place.offset;
    bytes.erase(at, at + 36);
    bytes.resize(damaged.place.offset + 24 + 12 + 10);
    fixtures::WriteFile(cut, std::string(bytes.begin(), bytes.end()));
  }
  struct Case {
    const char* what;
    std::string input;
    std::string says;
  };
  const Case cases[] = {
      {"a damaged record", FixtureFile("damaged-record").string(), damaged.where + " (0x"},
      {"a file cut off", cut.string(), "runs past the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path eps = dir.Path() / "plot.eps", png = dir.Path() / "render.png";
    const clitest::Run plot =
        clitest::Vexplot(dir, "plot -v --force --partial " + Quote(c.input) + " -o " + Quote(eps.string()));
    EXPECT_EQ(plot.status, 0) << plot.err;
    EXPECT_NE(plot.err.find("warning: "), std::string::npos) << plot.err;
    EXPECT_NE(plot.err.find(c.says), std::string::npos) << plot.err;
    EXPECT_NE(plot.err.find("--partial"), std::string::npos) << plot.err;
    EXPECT_NE(plot.out.find("partial: stopped at record"), std::string::npos) << plot.out;
    const clitest::Run render = clitest::Vexplot(
        dir, "render --force --partial --dpi " + std::to_string(kDpi) + " " + Quote(c.input) + " -o " + Quote(png.string()));
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_NE(render.err.find(c.says), std::string::npos) << render.err;

    const std::string page = fixtures::ReadFile(eps);
    ASSERT_TRUE(fixtures::GsReadsCleanly(page));
    auto plotted = fixtures::RenderPage(page, kDpi);
    ASSERT_TRUE(plotted);
    Image rendered;
    ASSERT_TRUE(fixtures::ReadPng(png, rendered));
    const emffixtures::DamagedLayout& l = emffixtures::kDamaged;
    const double square = (l.blueMm[2] - l.blueMm[0]) * (l.blueMm[3] - l.blueMm[1]) * (kDpi / 25.4) * (kDpi / 25.4);
    for (const auto& [image, output] : {std::pair{&*plotted, "plot"}, std::pair{&rendered, "render"}}) {
      SCOPED_TRACE(output);
      EXPECT_NEAR(static_cast<double>(CountOf(*image, Blue)), square, 0.05 * square);
      EXPECT_EQ(CountOf(*image, RedInk), 0);
    }
  }
}

}  // namespace
