// What vexplot says when something is not as the user thinks: each message
// as a user meets it, through the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "examples/generator/EmfWriter.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace {

namespace fs = std::filesystem;
using clitest::Quote;
using clitest::Vexplot;

using clitest::Has;
using clitest::kSample;

TEST(Messages, DeletingAPaperThatIsNotThereSaysSoInPlainEnglish) {
  fixtures::TempDir dir;
  // The properties dialog, its custom paper dialog, Delete with a name that
  // is in no list.
  const fs::path script =
      dir.Write("delete.txt", "click 3011\ntype 1003 \"Nonesuch\"\nclick 3\nmessage ok\nclick 1\nclose\n");
  const clitest::Run run = Vexplot(dir, "properties --report --script " + Quote(script.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "\"Specified paper is not existing, can not be deleted\"")) << run.out;
  EXPECT_FALSE(Has(run.out, "\xC2\xA3")) << "no pound sign where a comma belongs";
}

TEST(Messages, CommandLineMistakesAreSentences) {
  fixtures::TempDir dir;
  struct Case {
    std::string arguments;
    const char* message;  // the whole first line
    const char* help;     // the line after it
  };
  const Case cases[] = {
      {"plot -j abc a.emf", "--jobs abc: not a whole number", "run 'vexplot plot --help' for what it takes"},
      {"plot -j 99999999999 a.emf", "--jobs 99999999999: too large a number", "run 'vexplot plot --help'"},
      {"plot --dpi 3.5 a.emf", "--dpi 3.5: not a whole number", "run 'vexplot plot --help'"},
      {"render --dpi abc a.emf -o a.png", "--dpi abc: not a number", "run 'vexplot render --help'"},
      {"papers add --width wide --height 3 --name x", "--width wide: not a number", "run 'vexplot papers add --help'"},
      {"plot a.emf --page", "--page needs a value after it", "run 'vexplot plot --help'"},
      {"render a.emf", "render needs --output", "run 'vexplot render --help'"},
      {"papers change", "papers change needs the paper it works on", "run 'vexplot papers change --help'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const clitest::Run run = Vexplot(dir, c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind(std::string("vexplot: ") + c.message + "\nvexplot: " + c.help, 0), 0u) << run.err;
    EXPECT_FALSE(Has(run.err, "Could not convert")) << run.err;
  }
  // The version, short and long.
  for (const char* flag : {"-V", "--version"}) {
    const clitest::Run run = Vexplot(dir, flag);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("vexplot ", 0), 0u) << run.out;
  }
}

TEST(Messages, ASettingsFolderThatCannotBeWrittenIsNamed) {
  fixtures::TempDir dir;
  // A file where the folder would have to be: nothing can be made below it.
  dir.Write("app", "a file, not a folder");
  const fs::path eps = dir.Path() / "a.eps";
  for (const std::string& command :
       {"plot " + Quote(kSample) + " -o " + Quote(eps.string()), std::string("drivers"), std::string("papers")}) {
    SCOPED_TRACE(command);
    const clitest::Run run = Vexplot(dir, command);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.err, "the settings folder " + (dir.Path() / "app").string() + " cannot be made (Not a directory)"))
        << run.err;
    EXPECT_TRUE(Has(run.err, "set VEXPLOT_APP_DIR to a folder that can be written")) << run.err;
  }
  EXPECT_FALSE(fs::exists(eps));
}

TEST(Messages, RenderIsQuietOrTellsWhatItDrew) {
  fixtures::TempDir dir;
  const std::string png = Quote((dir.Path() / "a.png").string());
  // A4 upright is too narrow for the sample: a warning, unless -q.
  clitest::Run run = Vexplot(dir, "render --portrait " + Quote(kSample) + " -o " + png);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.err, "is cut at its edges")) << run.err;
  run = Vexplot(dir, "render -q --force --portrait " + Quote(kSample) + " -o " + png);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  run = Vexplot(dir, "render -v --force " + Quote(kSample) + " -o " + png);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, kSample + " -> " + (dir.Path() / "a.png").string() + ": 945 x 681 pixels in ")) << run.out;
  // A figure page of 4 by 4 metres has too many pixels at 96 an inch: said,
  // with the resolution that fits (without --dpi it is drawn at that one).
  emfwriter::EmfWriter huge(4000, 4000, 1);
  huge.Rectangle(10, 10, 20, 20);
  const std::vector<uint8_t> bytes = huge.Finish();
  const fs::path drawing = dir.Write("huge.emf", std::string(bytes.begin(), bytes.end()));
  run = Vexplot(dir, "render --force --dpi 96 " + Quote(drawing.string()) + " -o " + png);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "a page of 15119 x 15119 pixels is too large to render (at most 134217728 pixels); "
                           "--dpi 73 or less fits"))
      << run.err;
}

TEST(Messages, PapersListAndResetSayWhatTheyDo) {
  fixtures::TempDir dir;
  clitest::Run run = Vexplot(dir, "papers list --file " + Quote((dir.Path() / "missing.txt").string()));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "missing.txt: no such file")) << run.err;
  EXPECT_EQ(run.out, "") << "no list of standard papers for a file that is not there";

  // Changes to the standard papers, and papers of one's own (one of them
  // named as a standard paper is once it is gone).
  for (const char* change : {"papers delete A4", "papers change A3 --height 500", "papers delete A5",
                             "papers add --name Roll --width 914 --height 2000",
                             "papers add --name A5 --width 150 --height 210"})
    ASSERT_EQ(Vexplot(dir, change).status, 0) << change;
  run = Vexplot(dir, "papers reset");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "(3 of them had been changed or deleted); 2 papers of yours are kept")) << run.out;
  EXPECT_TRUE(Has(run.err, "paper 651 \"A5\" has the name of the standard paper 11")) << run.err;
  run = Vexplot(dir, "papers list");
  EXPECT_TRUE(Has(run.out, "     9  A4                           210.0 x 297.0")) << run.out;
  EXPECT_TRUE(Has(run.out, "     8  A3                           297.0 x 420.0")) << run.out;
  EXPECT_TRUE(Has(run.out, "   650  Roll ")) << run.out;
  // Once more: nothing to do. --all: one's own papers go too.
  EXPECT_TRUE(Has(Vexplot(dir, "papers reset").out, "are as they come already")) << run.out;
  run = Vexplot(dir, "papers reset --all");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "(none of them had changed); 2 papers of yours are removed")) << run.out;
  run = Vexplot(dir, "papers list");
  EXPECT_FALSE(Has(run.out, "Roll")) << run.out;
  EXPECT_TRUE(Has(run.out, "23 papers")) << run.out;
}

}  // namespace
