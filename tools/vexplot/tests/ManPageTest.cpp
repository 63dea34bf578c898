// The manual page the build writes, as `man vexplot` shows it: groff reads
// it without a warning, and it describes exactly the commands of --help,
// each with every option its --help lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/TempDir.h"
#include "tools/vexplot/tests/HelpText.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace {

namespace fs = std::filesystem;
using clitest::HasWord;
using clitest::Quote;

const fs::path kPage = fs::path(VEX_BINARY_DIR) / "share/man/man1/vexplot.1";

// The page as plain text: wide lines, no hyphenation, no bold or underline.
std::string Rendered(const fixtures::TempDir& dir) {
  const clitest::Run run =
      clitest::Shell("groff -man -Tascii -rLL=200n -rHY=0 -P-cbou " + Quote(kPage.string()), dir.Path());
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// Lines of the page from the subsection heading `heading` (as .SS shows it,
// three blanks in) to the next heading of any kind.
std::string Subsection(const std::string& page, const std::string& heading) {
  std::istringstream in(page);
  std::string line, text;
  bool inside = false;
  while (std::getline(in, line)) {
    const size_t indent = line.find_first_not_of(' ');
    const bool isHeading = indent != std::string::npos && indent <= 3;
    if (isHeading && inside) break;
    if (isHeading && line.substr(indent) == heading && indent == 3) inside = true;
    if (inside) text += line + "\n";
  }
  return text;
}

std::string Section(const std::string& page, const std::string& title) {
  const size_t start = page.find("\n" + title + "\n");
  if (start == std::string::npos) return {};
  size_t end = start + title.size() + 2;
  while (end < page.size()) {
    const size_t next = page.find('\n', end);
    if (next == std::string::npos || (next + 1 < page.size() && page[next + 1] != ' ' && page[next + 1] != '\n'))
      return page.substr(start, (next == std::string::npos ? page.size() : next) - start);
    end = next + 1;
  }
  return page.substr(start);
}

TEST(ManPage, GroffReadsItWithoutAWarning) {
  const fixtures::TempDir dir;
  ASSERT_TRUE(fs::exists(kPage)) << kPage;
  const clitest::Run run = clitest::Shell("groff -man -Tascii -ww -z " + Quote(kPage.string()), dir.Path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST(ManPage, EveryCommandAndOptionOfHelpIsDescribed) {
  const fixtures::TempDir dir;
  const std::string page = Rendered(dir);
  ASSERT_FALSE(page.empty());
  const std::vector<clitest::CommandHelp> commands = clitest::AllHelp(dir);
  ASSERT_GT(commands.size(), 5u);
  const std::string options = Section(page, "OPTIONS");
  const std::string synopsis = Section(page, "SYNOPSIS");
  for (const clitest::CommandHelp& command : commands) {
    SCOPED_TRACE("vexplot " + command.path);
    const std::string heading = "vexplot " + command.path;
    const std::string described = command.path.empty() ? options : Subsection(page, heading);
    if (!command.path.empty()) {
      ASSERT_FALSE(described.empty()) << "no subsection " << heading;
      EXPECT_TRUE(HasWord(synopsis, heading)) << synopsis;
    }
    for (const std::string& option : command.options) {
      // Every command's --help lists -h and --help; the page says so once.
      const bool help = option == "-h" || option == "--help";
      EXPECT_TRUE(HasWord(help ? options : described, option)) << option << " is not described";
    }
    for (const std::string& positional : command.positionals)
      EXPECT_TRUE(HasWord(described, positional)) << positional << " is not described";
  }
  // And no command that --help does not show (the build's own requests).
  std::set<std::string> headings;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("   vexplot ", 0) == 0) headings.insert(line.substr(11));
  std::set<std::string> shown;
  for (const clitest::CommandHelp& command : commands)
    if (!command.path.empty()) shown.insert(command.path);
  EXPECT_EQ(headings, shown);
}

// The template's own words about a command must find their command: a
// renamed command does not leave them behind unnoticed, and a page that
// cannot be made whole is not written at all.
TEST(ManPage, AWordForACommandThatIsGoneFailsThePage) {
  const fixtures::TempDir dir;
  const std::string markers = ".\\\" @DESCRIPTION\n.\\\" @SYNOPSIS\n.\\\" @OPTIONS\n.\\\" @COMMANDS\n";
  struct Case {
    std::string text;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {".TH VEXPLOT 1 \"@DATE@\" \"vexplot @VERSION@\"\n" + markers + ".\\\" @COMMAND plot\nWords.\n.\\\" @END\n", 0, ""},
      {markers + ".\\\" @COMMAND print\nWords.\n.\\\" @END\n", 1, "\"print\", which is no command"},
      {markers + ".\\\" @COMMAND plot\nWords.\n", 1, "has no end"},
      {".\\\" @SYNOPSIS\n", 1, "marker line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const fs::path in = dir.Write("page.in", c.text);
    const fs::path out = dir.Path() / "page.1";
    fs::remove(out);
    const clitest::Run run =
        clitest::Vexplot(dir, "__man " + Quote(in.string()) + " " + Quote(out.string()) + " 2031-02-03");
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(fs::exists(out), c.status == 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (c.status == 0) {
      const std::string page = fixtures::ReadFile(out);
      EXPECT_NE(page.find(".TH VEXPLOT 1 \"2031-02-03\" \"vexplot " VEXPLOT_TEST_VERSION "\""), std::string::npos)
          << page;
      // The words stand after the command's options, not where they were.
      EXPECT_GT(page.find("Words."), page.find("\\-\\-jobs"));
      EXPECT_EQ(fs::exists(dir.Path() / "page.1.part"), false);
    }
  }
}

}  // namespace
