// Ctrl-C, SIGTERM and SIGHUP in the middle of a plot, sent to a real
// vexplot while it writes: no temporary file stays behind, the old plot
// files are exactly as they were, no worker of -j goes on plotting, and the
// process ends by the signal (a shell's $? is 130, 143 and 129). On a file
// system with unnamed temporary files and on one without.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "tools/vexplot/tests/ChildProcess.h"
#include "tools/vexplot/tests/Drawings.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  int signal;
  bool toGroup;  // as a terminal's Ctrl-C reaches every process of the job
  int jobs;
};

TEST(Interrupts, APlotStoppedInItsMiddleLeavesNothingBehind) {
  const Case cases[] = {
      {"Ctrl-C", SIGINT, true, 1},
      {"SIGTERM", SIGTERM, false, 1},
      {"SIGHUP", SIGHUP, false, 1},
      {"Ctrl-C, -j 2", SIGINT, true, 2},
      {"SIGTERM to the parent of -j 2", SIGTERM, false, 2},
      {"SIGHUP to the parent of -j 2", SIGHUP, false, 2},
  };
  const std::string drawing = clitest::SlowDrawing(12);
  for (const bool unnamed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (unnamed ? "" : ", no unnamed files"));
      fixtures::TempDir dir;
      dir.Write("a.emf", drawing);
      dir.Write("b.emf", drawing);
      fs::create_directories(dir.Path() / "out");
      dir.Write("out/a.eps", "yesterday's plot of a\n");  // b.eps is new
      clitest::ChildOptions options;
      options.folders = dir.Path();
      options.unnamedFiles = unnamed;
      options.arguments = {"plot", "-q", "--dpi", "600", "--force", "-d", "out", "-j", std::to_string(c.jobs), "a.emf"};
      if (c.jobs > 1) options.arguments.push_back("b.emf");
      clitest::Child child(options);
      ASSERT_TRUE(clitest::WaitUntilWriting(child.Pid(), dir.Path() / "out", c.jobs)) << "the plot never began";
      ASSERT_EQ(::kill(c.toGroup ? -child.Pid() : child.Pid(), c.signal), 0);
      const clitest::ChildResult result = child.Wait();
      EXPECT_EQ(result.ShellStatus(), 128 + c.signal) << result.err;
      EXPECT_EQ(clitest::Names(dir.Path() / "out"), std::set<std::string>{"a.eps"}) << "a file was left behind";
      EXPECT_EQ(dir.Read("out/a.eps"), "yesterday's plot of a\n");
      // Nothing of the run is left, not even a worker that ended unseen.
      const bool left = ::kill(-child.Pid(), 0) == 0 || errno != ESRCH;
      EXPECT_FALSE(left) << "a worker outlived the run";
    }
  }
}

}  // namespace
