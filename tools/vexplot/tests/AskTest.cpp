// plot --ask: the driver's own save dialog names the plot file and its own
// question (dialog 4012) asks before a file is replaced, played from a
// script of the user's answers, from a file or from standard input.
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

// A text in a script: in double quotes.
std::string Text(const fs::path& path) { return "\"" + path.string() + "\""; }

// vexplot with the script on its standard input.
clitest::Run WithScript(const fixtures::TempDir& dir, const std::string& script, const std::string& arguments) {
  const fs::path file = dir.Write("answers.txt", script);
  return clitest::Shell("sh -c " + Quote(clitest::VexplotCommand(dir, arguments) + " < " + Quote(file.string())),
                        dir.Path());
}

TEST(Ask, TheSaveDialogNamesThePlotFileAndTheDriverAsksBeforeReplacingIt) {
  fixtures::TempDir dir;
  const std::string drawing = dir.Write("plan.emf", fixtures::ReadFile(kSample)).string();
  const fs::path chosen = dir.Path() / "chosen.eps";
  const std::string plot = "plot --ask --script - --report " + Quote(drawing);

  // A new file: the dialog proposes one beside the drawing; the name typed
  // gets the dialog's extension.
  clitest::Run run = WithScript(dir, "file " + Text(dir.Path() / "chosen") + "\n", plot);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "save dialog: name \"" + (dir.Path() / "plan.eps").string() + "\"")) << run.out;
  EXPECT_FALSE(Has(run.out, "dialog 4012")) << "nothing to replace";
  const std::string first = fixtures::ReadFile(chosen);
  ASSERT_TRUE(Has(first, "%%EOF"));
  EXPECT_TRUE(Has(first, "%%Title: " + chosen.string() + "\r\n"));

  // The file exists now: the driver's question; Cancel keeps it.
  fs::resize_file(chosen, 10);
  const std::string kept = fixtures::ReadFile(chosen);
  const std::string answer = "file " + Text(chosen) + "\n";
  run = WithScript(dir, answer + "close\n", plot);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.out, "dialog 4012 \"Plot File Exists\" opened")) << run.out;
  EXPECT_TRUE(Has(run.out, "\"You are about to overwrite a plot file.\"")) << run.out;
  EXPECT_TRUE(Has(run.err, "plan.emf: no plot file was chosen")) << run.err;
  EXPECT_EQ(fixtures::ReadFile(chosen), kept);
  // OK replaces it; the box "Don't warn me" is kept in eps.ini.
  run = WithScript(dir, answer + "check 4013\nenter\n", plot);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(fixtures::ReadFile(chosen), "%%EOF"));
  EXPECT_TRUE(Has(fixtures::ReadFile(dir.Path() / "app" / "eps.ini"), "[EPSBase]\nEPSSaveNotHint=1\n"));
  // Cancelling the save dialog plots nothing.
  run = WithScript(dir, "file cancel\n", plot);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "nothing was plotted")) << run.err;
}

TEST(Ask, ScriptsAndTheirMistakes) {
  fixtures::TempDir dir;
  const std::string out = Quote((dir.Path() / "out.eps").string());
  struct Case {
    std::string arguments;
    std::string stdinScript;  // empty: none
    int status;
    std::string message;
  };
  const fs::path bad = dir.Write("s4.txt", "frobnicate 1\n");
  const Case cases[] = {
      // Each message once: the script's name is not said twice.
      {"properties --script " + Quote(bad.string()), "", 2, bad.string() + ": line 1: unknown action \"frobnicate\"\n"},
      {"plot --ask --script " + Quote(bad.string()) + " " + Quote(kSample), "", 2,
       bad.string() + ": line 1: unknown action \"frobnicate\"\n"},
      {"properties --script -", "frobnicate\n", 2, "standard input: line 1: unknown action \"frobnicate\"\n"},
      {"properties --script -", "select 1061 \"A3\"\nenter\n", 0, ""},
      {"plot --ask -o " + out + " " + Quote(kSample), "", 2, "-o and -d name them too"},
      {"plot --ask -j 2 " + Quote(kSample) + " " + Quote(kSample), "", 2, "-j would show several dialogs at once"},
      {"plot --script " + Quote(bad.string()) + " " + Quote(kSample), "", 2, "--script is for the dialogs of --ask"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const clitest::Run run = c.stdinScript.empty() ? Vexplot(dir, c.arguments) : WithScript(dir, c.stdinScript, c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (!c.message.empty()) {
      EXPECT_TRUE(Has(run.err, c.message)) << run.err;
    }
    EXPECT_EQ(run.err.find(bad.string() + ": " + bad.string()), std::string::npos) << run.err;
  }
  EXPECT_TRUE(Has(Vexplot(dir, "drivers").out, ".devmode")) << "the script on standard input was played";
  // Without a display and without a script, it says why.
  const clitest::Run run = clitest::Shell("env -u DISPLAY -u WAYLAND_DISPLAY " +
                                              clitest::VexplotCommand(dir, "plot --ask " + Quote(kSample)),
                                          dir.Path());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "plot --ask: the dialog cannot be shown")) << run.err;
}

}  // namespace
