// File names are bytes: a drawing whose name is not UTF-8 gets a plot file
// beside it with the same bytes, in folders whose names are not UTF-8
// either; names too long for the file system are said to be so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/vexplot/tests/VexplotRun.h"

namespace {

namespace fs = std::filesystem;
using clitest::Has;
using clitest::kSample;
using clitest::Quote;
using clitest::Vexplot;

// What a name turns into where its bytes were replaced by U+FFFD.
bool Replaced(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (Has(entry.path().string(), "\xEF\xBF\xBD")) return true;
  return false;
}

TEST(Names, BytesThatAreNotUtf8StayAsTheyWere) {
  fixtures::TempDir dir;
  // Latin-1 "plän", a cut-short sequence, and a byte no UTF-8 has.
  const std::string stem = "pl\xE4n \xE2\x82 \xFF";
  const fs::path drawing = dir.Write(stem + ".emf", fixtures::ReadFile(kSample));
  struct Case {
    std::string options;
    fs::path output;
  };
  const fs::path folder = dir.Path() / "out \xFE";
  const Case cases[] = {
      {"", dir.Path() / (stem + ".eps")},
      {"-d " + Quote(folder.string()), folder / (stem + ".eps")},
      {"--page ink -o " + Quote((folder / "\xE9t\xE9.eps").string()), folder / "\xE9t\xE9.eps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const clitest::Run run = Vexplot(dir, "plot -q --force " + c.options + " " + Quote(drawing.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(fixtures::ReadFile(c.output), "%%EOF")) << c.output;
  }
  const clitest::Run render =
      Vexplot(dir, "render " + Quote(drawing.string()) + " -o " + Quote((folder / (stem + ".png")).string()));
  ASSERT_EQ(render.status, 0) << render.err;
  EXPECT_TRUE(fs::exists(folder / (stem + ".png")));
  // The settings and data folders too.
  const std::string odd = "\xFE settings";
  const clitest::Run run = clitest::Shell(
      "env VEXPLOT_APP_DIR=" + Quote((dir.Path() / odd).string()) + " VEXPLOT_DATA_DIR=" +
          Quote((dir.Path() / odd / "data").string()) + " " + Quote(clitest::Program()) +
          " papers add --name Roll --width 900 --height 2000",
      dir.Path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir.Path() / odd / "eps.ini"));
  EXPECT_TRUE(Has(fixtures::ReadFile(dir.Path() / odd / "data" / "papers.txt"), "\"Roll\""));
  EXPECT_FALSE(Replaced(dir.Path())) << "no name with replacement characters";
}

TEST(Names, NamesTooLongForTheFileSystemAreSaidToBe) {
  fixtures::TempDir dir;
  const std::string name(300, 'n');
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "/" + std::string(200, 'd');
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"plot " + Quote((dir.Path() / (name + ".emf")).string()), "in it is 304 bytes long, more than the 255 its folder allows"},
      {"plot " + Quote(kSample) + " -o " + Quote((dir.Path() / (name + ".eps")).string()),
       "its name has 304 bytes, more than the 255 the file system takes"},
      {"plot " + Quote(kSample) + " -o " + Quote((dir.Path() / name / "a.eps").string()),
       "cannot be the plot file of " + kSample + ": the name"},
      {"plot " + Quote(deep + "/a.emf"), "bytes long, more than the 4095 a path may have"},
      {"render " + Quote(kSample) + " -o " + Quote((dir.Path() / (name + ".png")).string()), "its name has 304 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.substr(0, 80));
    const clitest::Run run = Vexplot(dir, c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.err, c.message)) << run.err.substr(0, 600);
  }
}

}  // namespace
