// vexplot as a user runs it: a real process, real folders.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/fixtures/TempDir.h"

namespace {

using fixtures::TempDir;
using fixtures::WriteFile;

struct Result {
  int status = -1;
  std::string out;
};

Result Vexplot(const TempDir& folder, const std::string& arguments) {
  const std::string command = "VEXPLOT_APP_DIR='" + (folder / "app").string() + "' VEXPLOT_DATA_DIR='" +
                              (folder / "data").string() + "' '" + VEX_BINARY_DIR + "/bin/vexplot' " + arguments +
                              " 2>&1";
  Result run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char chunk[4096];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) run.out.append(chunk, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(CommandLine, PapersListShowsTheDefaultPapersOfANewInstallation) {
  TempDir folder;
  const Result run = Vexplot(folder, "papers list");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("papers.txt (not written yet"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("     9  A4                           210.0 x 297.0   17.8, 17.8, 5.8, 5.8\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(std::filesystem::exists(folder / "app" / "eps.ini"));
}

TEST(CommandLine, PapersListReadsTheDriversPaperFile) {
  TempDir folder;
  std::filesystem::create_directories(folder / "app");
  std::filesystem::create_directories(folder / "data");
  WriteFile(folder / "app" / "eps.ini", "[EPSBase]\n[Mine]\nPaperFile=mine.txt\n");
  WriteFile(folder / "data" / "mine.txt",
            "650 1000 2000 10 20 30 40 00000000 \"Custom \xE4\xB8\xAD\"\nnot a paper\n");
  const Result run = Vexplot(folder, "papers");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("   650  Custom \xE4\xB8\xAD"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("100.0 x 200.0   1.0, 2.0, 3.0, 4.0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("mine.txt:2: paper entry not understood"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 papers"), std::string::npos) << run.out;
}

TEST(CommandLine, HelpAndMistakes) {
  TempDir folder;
  struct Case {
    const char* arguments;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"--help", 0, "Usage: vexplot"},
      {"", 2, "no command given"},
      {"plot", 2, "plot: no input file given"},
      {"frobnicate", 2, "unknown command: frobnicate"},
      {"papers remove", 2, "unknown papers command: remove"},
      {"papers list --bogus", 2, "unexpected argument: --bogus"},
      {"plot --emf-plus=maybe x.emf", 2, "--emf-plus: maybe not in {on,off}"},
  };
  for (const Case& c : cases) {
    const Result run = Vexplot(folder, c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_NE(run.out.find(c.text), std::string::npos) << c.arguments << "\n" << run.out;
  }
}

}  // namespace
