// Plotting many drawings, as an archive is converted: names from a list or
// from find -print0 on standard input, a run that resumes where the last
// one stopped, the summary at the end, and what -j workers show on a
// terminal (a real pseudo-terminal, through script(1)).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/vexplot/tests/VexplotRun.h"

namespace {

namespace fs = std::filesystem;
using clitest::Quote;
using clitest::Vexplot;

using clitest::Has;
using clitest::kSample;

// vexplot reading what `producer` (a shell command) writes.
clitest::Run Piped(const fixtures::TempDir& dir, const std::string& producer, const std::string& arguments) {
  return clitest::Shell("sh -c " + Quote(producer + " | " + clitest::VexplotCommand(dir, arguments)), dir.Path());
}

// An archive of drawings with awkward names, and one that is no drawing.
std::vector<fs::path> Archive(const fixtures::TempDir& dir) {
  const std::string sample = fixtures::ReadFile(kSample);
  std::vector<fs::path> files;
  for (const char* name : {"a.emf", "with space.emf", "line\nbreak.emf", "sub/deeper/c.emf"}) {
    fs::create_directories((dir.Path() / "archive" / name).parent_path());
    files.push_back(dir.Write(std::string("archive/") + name, sample));
  }
  return files;
}

// What a terminal shows once the text has run through it: carriage return
// to the line's start, ESC [ K clears to its end, line feeds end lines.
std::vector<std::string> Screen(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  size_t column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      column = 0;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\033' && text.compare(i, 3, "\033[K") == 0) {
      line.resize(column);
      i += 2;
    } else {
      if (column < line.size()) line[column] = c;
      else line.push_back(c);
      ++column;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST(Batch, NamesFromFindOnStandardInputAndFromAList) {
  fixtures::TempDir dir;
  Archive(dir);
  const fs::path out = dir.Path() / "out";
  const std::string find = "find " + Quote((dir.Path() / "archive").string()) + " -name '*.emf' -print0";
  clitest::Run run = Piped(dir, find, "plot -q --files-from - -0 -d " + Quote(out.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"a.eps", "with space.eps", "line\nbreak.eps", "c.eps"})
    EXPECT_TRUE(Has(fixtures::ReadFile(out / name), "%%EOF")) << name;

  // One path a line, CR LF line ends and empty lines as an editor may leave
  // them; the drawings of the command line come too.
  const fs::path list = dir.Write("list.txt", (dir.Path() / "archive" / "a.emf").string() + "\r\n\r\n" +
                                                  (dir.Path() / "archive" / "with space.emf").string() + "\n");
  run = Vexplot(dir, "plot --force -d " + Quote((dir.Path() / "again").string()) + " --files-from " +
                         Quote(list.string()) + " " + Quote((dir.Path() / "archive" / "sub" / "deeper" / "c.emf").string()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.err, "vexplot: 3 drawings: 3 plotted, 0 skipped, 0 failed\n")) << run.err;
  for (const char* name : {"a.eps", "with space.eps", "c.eps"}) EXPECT_TRUE(fs::exists(dir.Path() / "again" / name));

  // An empty list is nothing to do; a list that is not there, or -0 without
  // one, is said.
  EXPECT_EQ(Piped(dir, "printf ''", "plot --files-from -").status, 0);
  run = Vexplot(dir, "plot --files-from " + Quote((dir.Path() / "missing.txt").string()));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "missing.txt: cannot be read: No such file or directory")) << run.err;
  run = Vexplot(dir, "plot -0 " + Quote(kSample));
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run.err, "give --files-from FILE")) << run.err;
}

TEST(Batch, ARunResumesAndSaysWhatItDid) {
  fixtures::TempDir dir;
  std::vector<fs::path> files = Archive(dir);
  files.push_back(dir.Write("archive/broken.emf", "not a metafile"));
  std::string inputs;
  for (const fs::path& f : files) inputs += " " + Quote(f.string());
  const fs::path out = dir.Path() / "out";
  const std::string plot = "plot -d " + Quote(out.string()) + inputs;

  clitest::Run run = Vexplot(dir, plot + " -j 2");
  EXPECT_EQ(run.status, 1) << "one drawing failed";
  EXPECT_TRUE(Has(run.err, "vexplot: 5 drawings: 4 plotted, 0 skipped, 1 failed\n")) << run.err;
  const std::string before = fixtures::ReadFile(out / "a.eps");

  // Again: what exists is done, and a run that finds everything done, or
  // only drawings that cannot be plotted, says so.
  run = Vexplot(dir, plot + " --skip-existing -v");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "vexplot: 5 drawings: 0 plotted, 4 skipped, 1 failed\n")) << run.err;
  EXPECT_TRUE(Has(run.out, "a.eps: exists, skipped\n")) << run.out;
  EXPECT_EQ(fixtures::ReadFile(out / "a.eps"), before);
  fs::remove(files.back());
  fs::remove(out / "c.eps");
  run = Vexplot(dir, "plot --skip-existing -d " + Quote(out.string()) + inputs.substr(0, inputs.rfind(' ')));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.err, "vexplot: 4 drawings: 1 plotted, 3 skipped, 0 failed\n")) << run.err;
  EXPECT_TRUE(fs::exists(out / "c.eps"));
  // -q: no summary; one drawing: no summary either.
  EXPECT_EQ(Vexplot(dir, plot + " --skip-existing -q").err.find("drawings:"), std::string::npos);
  EXPECT_EQ(Vexplot(dir, "plot --skip-existing " + Quote(files[0].string()) + " -d " + Quote(out.string())).err, "");
  run = Vexplot(dir, plot + " --skip-existing --force");
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run.err, "give one of them")) << run.err;
}

TEST(Batch, WorkersOnATerminalKeepEachLineWhole) {
  if (clitest::Shell("script --version", fs::temp_directory_path()).status != 0) GTEST_SKIP() << "no script(1)";
  fixtures::TempDir dir;
  // On A4 upright the sample is too wide: each plot warns.
  std::string inputs;
  for (int i = 0; i < 6; ++i)
    inputs += " " + Quote(dir.Write("d" + std::to_string(i) + ".emf", fixtures::ReadFile(kSample)).string());
  const std::string command =
      clitest::VexplotCommand(dir, "plot --portrait -j 3 -d " + Quote((dir.Path() / "out").string()) + inputs);
  const clitest::Run run = clitest::Shell("script -qfec " + Quote(command) + " /dev/null", dir.Path());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run.out, "\033[K")) << "a terminal gets the progress line";
  // The terminal puts a carriage return before each line feed.
  std::string replayed;
  for (size_t i = 0; i < run.out.size(); ++i)
    if (!(run.out[i] == '\r' && i + 1 < run.out.size() && run.out[i + 1] == '\n')) replayed += run.out[i];
  const std::vector<std::string> screen = Screen(replayed);
  ASSERT_FALSE(screen.empty());
  int warnings = 0;
  for (const std::string& line : screen) {
    SCOPED_TRACE(line);
    if (Has(line, "warning:")) {
      ++warnings;
      EXPECT_EQ(line.rfind("vexplot: warning: ", 0), 0u) << "a warning starts its line";
      EXPECT_TRUE(Has(line, "--fit scales it to the page")) << "and ends it";
      EXPECT_FALSE(Has(line, "files")) << "no progress in it";
    }
  }
  EXPECT_EQ(warnings, 6);
  EXPECT_EQ(screen.back(), "vexplot: 6 drawings: 6 plotted (6 with warnings), 0 skipped, 0 failed")
      << "the progress line is gone";
}

}  // namespace
