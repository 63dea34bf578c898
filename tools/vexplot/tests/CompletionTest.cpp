// Shell completion as a user's shell runs it: bash's completion function
// (and zsh's, with zsh's own completion builtins standing in) in a child
// shell, in a folder of real files, with a real vexplot answering.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/TempDir.h"
#include "tools/vexplot/tests/HelpText.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace {

namespace fs = std::filesystem;
using clitest::Quote;
using Words = std::vector<std::string>;

const fs::path kCompletion = fs::path(VEX_SOURCE_DIR) / "tools/vexplot/completion";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A user's folder: drawings and other files, a second driver with a paper
// file of its own.
class Completion : public ::testing::Test {
 protected:
  Completion() {
    for (const char* folder : {"work/sub", "app", "data"}) fs::create_directories(m_dir.Path() / folder);
    for (const char* name : {"plan.emf", "OLD.EMF", "with space.emf", "notes.txt", "plan.eps", "plan.png",
                             "other.vex"})
      m_dir.Write(std::string("work/") + name, "");
    m_dir.Write("app/eps.ini",
                "[EPSBase]\n[EPS]\nName=KORV EPS 1.0\nPaperFile=papers.txt\n[Mine]\nName=My plotter\n"
                "PaperFile=mine.txt\n");
    m_dir.Write("data/mine.txt", "650 5000 7000 100 100 100 100 00000000 \"Poster A\"\n"
                                 "651 5000 7000 100 100 100 100 00000000 \"Poster (B)\"\n");
  }

  // The shell, in the user's folder, with the folders of this test's own.
  clitest::Run RunShell(const std::string& shell, const std::string& script) const {
    const fs::path file = m_dir.Write("case", "cd " + Quote((m_dir.Path() / "work").string()) + "\n" + script);
    return clitest::Shell("env VEXPLOT_APP_DIR=" + Quote((m_dir.Path() / "app").string()) + " VEXPLOT_DATA_DIR=" +
                              Quote((m_dir.Path() / "data").string()) +
                              " LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0\" " + shell + " " +
                              Quote(file.string()),
                          m_dir.Path());
  }

  // What bash offers for the words after the program's name, the last one
  // the word under the cursor, split as bash splits them (at "=" too).
  std::vector<std::string> Bash(const Words& words) const {
    std::string array = Quote(clitest::Program());
    for (const std::string& word : words) array += " " + Quote(word);
    const clitest::Run run = RunShell("bash --norc --noprofile",
                                      "source " + Quote((kCompletion / "vexplot.bash").string()) + "\n" +
                                          "COMP_WORDS=(" + array + ")\n"
                                          "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                          "COMP_LINE=\"${COMP_WORDS[*]}\"\nCOMP_POINT=${#COMP_LINE}\n"
                                          "_vexplot\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n");
    EXPECT_EQ(run.status, 0) << run.err;
    return Lines(run.out);
  }

  // What zsh's completion function adds for the words (as zsh keeps them:
  // "--paper=A" is one word), with compadd (which keeps what fits the
  // word, as zsh's does), _files and compset standing in for zsh's own.
  std::vector<std::string> Zsh(const Words& words) const {
    std::string array = Quote(clitest::Program());
    for (const std::string& word : words) array += " " + Quote(word);
    const clitest::Run run = RunShell(
        "zsh -f",
        "compadd() { local -a offered; if [[ $1 == -a ]]; then offered=(\"${(@P)2}\"); else [[ $1 == -- ]] && shift; "
        "offered=(\"$@\"); fi; local w; for w in \"${offered[@]}\"; do [[ $w == \"$PREFIX\"* ]] && print -r -- \"$w\"; "
        "done; return 0 }\n"
        "_files() { print -r -- \"_files $*\" }\n"
        "compset() { [[ $1 == -P ]] && PREFIX=${PREFIX#*=}; return 0 }\n"
        "functions[_vexplot]=$(<" + Quote((kCompletion / "_vexplot").string()) + ")\n"
        "words=(" + array + ")\nCURRENT=${#words}\nPREFIX=${words[CURRENT]}\n_vexplot\n");
    EXPECT_EQ(run.status, 0) << run.err;
    return Lines(run.out);
  }

  // Each case's words and what the shell offers for them, in any order.
  struct Case {
    Words words;
    std::vector<std::string> offered;
  };
  template <typename Shell>
  void Expect(const std::vector<Case>& cases, Shell shell) const {
    for (const Case& c : cases) {
      std::string line;
      for (const std::string& word : c.words) line += " [" + word + "]";
      SCOPED_TRACE("vexplot" + line);
      std::vector<std::string> offered = c.offered;
      std::sort(offered.begin(), offered.end());
      EXPECT_EQ(shell(c.words), offered);
    }
  }

  fixtures::TempDir m_dir;
};

const std::vector<std::string> kAPapers = {"A0", "A1", "A2", "A3", "A4", "A5", "A6", "ANSI\\ C", "ANSI\\ D", "ANSI\\ E"};

TEST_F(Completion, BashOffersCommandsOptionsFilesPapersAndDrivers) {
  Expect({
      {{""}, {"drivers", "papers", "plot", "properties", "render"}},
      {{"pl"}, {"plot"}},
      {{"papers", ""}, {"add", "change", "delete", "list", "reset"}},
      {{"plot", "--la"}, {"--landscape"}},
      // Drawings by extension, whatever its case, and folders to go into.
      {{"plot", ""}, {"OLD.EMF", "plan.emf", "sub", "with space.emf"}},
      {{"plot", "w"}, {"with space.emf"}},
      {{"plot", "--landscape", "-q", "plan.emf", ""}, {"OLD.EMF", "plan.emf", "sub", "with space.emf"}},
      {{"render", "plan.emf", "-o", ""}, {"plan.png", "sub"}},
      {{"plot", "-o", ""}, {"plan.eps", "sub"}},
      {{"plot", "--module", ""}, {"other.vex", "sub"}},
      {{"plot", "-d", ""}, {"sub"}},
      {{"properties", "--script", "n"}, {"notes.txt"}},
      {{"plot", "--paper", "A"}, kAPapers},
      // bash cuts "--paper=Env" into three words.
      {{"plot", "--paper", "=", "Env"}, {"Envelope\\ #10", "Envelope\\ C5", "Envelope\\ DL"}},
      {{"plot", "--driver", "=", "My\\ plotter", "--paper", "="}, {"Poster\\ A", "Poster\\ \\(B\\)"}},
      {{"papers", "--driver", "My plotter", "delete", ""}, {"Poster\\ A", "Poster\\ \\(B\\)"}},
      {{"plot", "--driver", ""}, {"KORV\\ EPS\\ 1.0", "My\\ plotter"}},
      // In a quote the user opened, names go as they are (readline closes it).
      {{"plot", "--driver", "\"K"}, {"KORV EPS 1.0"}},
      {{"plot", "--operators", ""}, {"compact", "plain"}},
      {{"plot", "--background", "li"}, {"lightblue", "lightgrey"}},
      // Numbers have nothing to offer.
      {{"plot", "--dpi", ""}, {}},
      {{"plot", "-qj", ""}, {}},
  }, [this](const Words& words) { return Bash(words); });
}

TEST_F(Completion, ZshAsksForTheSameThings) {
  Expect({
      {{"pl"}, {"plot"}},
      {{"plot", "--la"}, {"--landscape"}},
      {{"plot", ""}, {"_files -g (#i)*.emf"}},
      {{"render", "plan.emf", "-o", ""}, {"_files -g (#i)*.png"}},
      {{"plot", "-d", ""}, {"_files -/"}},
      {{"plot", "--paper=Env"}, {"Envelope #10", "Envelope C5", "Envelope DL"}},
      {{"plot", "--driver", "My\\ plotter", "--paper", "P"}, {"Poster (B)", "Poster A"}},
      {{"plot", "--driver", ""}, {"KORV EPS 1.0", "My plotter"}},
  }, [this](const Words& words) { return Zsh(words); });
}

// The options a command completes are those its --help lists, no more and
// no fewer: the completion cannot fall behind a new option.
TEST_F(Completion, EveryCommandCompletesTheOptionsOfItsHelp) {
  for (const clitest::CommandHelp& command : clitest::AllHelp(m_dir)) {
    SCOPED_TRACE("vexplot " + command.path);
    std::string words;
    std::istringstream path(command.path);
    for (std::string word; path >> word;) words += " " + word;
    const clitest::Run run = clitest::Vexplot(m_dir, "__complete --" + words + " -");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> options = command.options;
    std::sort(options.begin(), options.end());
    EXPECT_EQ(Lines(run.out), options);
    std::vector<std::string> subcommands = command.subcommands;
    std::sort(subcommands.begin(), subcommands.end());
    const clitest::Run next = clitest::Vexplot(m_dir, "__complete --" + words + " ''");
    std::vector<std::string> offered;
    for (const std::string& line : Lines(next.out))
      if (line[0] != '@' && line[0] != '-') offered.push_back(line);
    if (command.positionals.empty() || !subcommands.empty()) {
      EXPECT_EQ(offered, subcommands);
    }
  }
}

}  // namespace
