// What vexplot shows of what settings and paper files say, and which driver
// it takes: two drivers of one name told apart by their sections, the paper
// file a change went to, and text from files (or from the command line)
// that would steer a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fixtures/Ghostscript.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace {

namespace fs = std::filesystem;
using clitest::Quote;
using clitest::Vexplot;

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

void WriteSettings(const fixtures::TempDir& dir, const std::string& ini) {
  fs::create_directories(dir.Path() / "app");
  fs::create_directories(dir.Path() / "data");
  dir.Write("app/eps.ini", ini);
}

TEST(Drivers, TwoDriversOfOneNameArePickedBySection) {
  fixtures::TempDir dir;
  WriteSettings(dir, "[EPSBase]\n[Office]\nName=Plotter\nPaperFile=office.txt\n[Site]\nName=Plotter\nPaperFile=site.txt\n");
  dir.Write("data/office.txt", "650 2100 2970 10 10 10 10 00000000 \"Office sheet\"\n");
  dir.Write("data/site.txt", "651 4200 2970 10 10 10 10 00000000 \"Site sheet\"\n");
  const std::string office = (dir.Path() / "data" / "office.txt").string();
  const std::string site = (dir.Path() / "data" / "site.txt").string();
  struct Case {
    const char* driver;
    const char* paper;
    std::string file;
  };
  const Case cases[] = {
      {"Plotter", "Office sheet", office},  // a name: the first of that name
      {"'[Site]'", "Site sheet", site},
      {"'[site]'", "Site sheet", site},  // sections ignore case
      {"Site", "Site sheet", site},      // no driver is named so: its section
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    const clitest::Run list = Vexplot(dir, std::string("papers list --driver ") + c.driver);
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(Has(list.out, "Paper file: " + c.file + "\n")) << list.out;
    EXPECT_TRUE(Has(list.out, c.paper)) << list.out;
  }
  // The chosen driver plots, on its own papers.
  const fs::path eps = dir.Path() / "site.eps";
  clitest::Run run = Vexplot(dir, "plot -q --driver '[Site]' --paper 'Site sheet' " +
                                      Quote(VEX_SOURCE_DIR "/examples/bracket.emf") + " -o " + Quote(eps.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(fixtures::ReadFile(eps), "%%BoundingBox: 0 0 1190 841\r\n"));
  // A change goes to that driver's paper file, and says which that is.
  run = Vexplot(dir, "papers add --driver '[Site]' --name Roll --width 914 --height 1200");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Added paper 650 \"Roll\" to " + site + "\n");
  EXPECT_TRUE(Has(dir.Read("data/site.txt"), "\"Roll\""));
  EXPECT_FALSE(Has(dir.Read("data/office.txt"), "\"Roll\""));
  // A section that is not there: the drivers with their sections.
  run = Vexplot(dir, "papers --driver '[Home]'");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "no driver section [Home]; the module offers \"Plotter\" [Office], \"Plotter\" [Site]"))
      << run.err;
}

TEST(Messages, APaperChangeNamesThePaperFileItWentTo) {
  fixtures::TempDir dir;
  // A section that names no paper file: the driver's paper file is the default one.
  WriteSettings(dir, "[EPSBase]\n[EPS]\nName=Plotter\n");
  const std::string ini = dir.Read("app/eps.ini");
  const std::string papers = (dir.Path() / "data" / "papers.txt").string();
  clitest::Run run = Vexplot(dir, "papers add --name Roll --width 914 --height 1200");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Added paper 650 \"Roll\" to " + papers + "\n");
  EXPECT_TRUE(Has(fixtures::ReadFile(papers), "\"Roll\""));
  run = Vexplot(dir, "papers change Roll --height 1500");
  EXPECT_EQ(run.out, "Changed paper 650 \"Roll\" in " + papers + "\n");
  run = Vexplot(dir, "papers delete Roll");
  EXPECT_EQ(run.out, "Deleted paper 650 \"Roll\" from " + papers + "\n");
  EXPECT_EQ(dir.Read("app/eps.ini"), ini) << "the settings file holds no papers";
}

// No byte of a control character reaches the terminal; what was there is
// shown escaped, and a huge damaged line only in part.
TEST(Messages, ControlCharactersFromFilesAreShownEscaped) {
  fixtures::TempDir dir;
  WriteSettings(dir, "[EPSBase]\n[EPS]\nName=Plot\x1b[2Jter\nPaperFile=papers.txt\n");
  const std::string retitle = "\x1b]0;owned\x07\x1b[2J";
  const std::string hugeLine = "652 1000 " + std::string(50 * 1024 * 1024, 'x');
  const std::string csi = "\xC2\x9B";  // U+009B, the one-character control sequence introducer
  dir.Write("data/papers.txt", "650 2100 2970 10 10 10 10 00000000 \"Sheet " + retitle + "\"\n" +
                                   "651 2100 2970 10 10 10 10 00000000 \"Bell\x07" + csi + "2J\"\n" + hugeLine + "\n");
  auto clean = [](const std::string& text) {
    for (const char c : text)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f) return false;
    return true;
  };
  clitest::Run run = Vexplot(dir, "papers list");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(clean(run.out)) << run.out;
  EXPECT_TRUE(clean(run.err)) << run.err.substr(0, 300);
  EXPECT_TRUE(Has(run.out, "Sheet \\x1B]0;owned\\x07\\x1B[2J")) << run.out;
  EXPECT_TRUE(Has(run.out, "Bell\\x07\\u009B2J")) << run.out;
  EXPECT_LT(run.err.size(), 1000u) << "the damaged line was echoed whole";
  EXPECT_TRUE(Has(run.err, ":3: paper entry not understood; kept as it stands: 652 1000 xxx")) << run.err.substr(0, 300);
  EXPECT_TRUE(Has(run.err, "... (" + std::to_string(hugeLine.size()) + " bytes in all)")) << run.err.substr(0, 300);

  run = Vexplot(dir, "drivers");
  EXPECT_TRUE(clean(run.out)) << run.out;
  EXPECT_TRUE(Has(run.out, "Plot\\x1B[2Jter")) << run.out;

  // A file name given on the command line, in a message.
  run = Vexplot(dir, "plot " + Quote("plan" + retitle + ".emf"));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(clean(run.err)) << run.err;
  EXPECT_TRUE(Has(run.err, "plan\\x1B]0;owned\\x07\\x1B[2J.emf: no such file")) << run.err;
}

}  // namespace
