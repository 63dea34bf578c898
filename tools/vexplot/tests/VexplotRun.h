// Runs vexplot as a user does: a real process with its own settings and
// data folders, its exit code, what it wrote to stdout and to stderr.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/fixtures/TempDir.h"

namespace clitest {

struct Run {
  int status = -1;  // the exit code; -1 when it did not exit (a signal)
  std::string out;
  std::string err;
};

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string Program() { return VEX_BINARY_DIR "/bin/vexplot"; }

// The sample drawing of examples/.
inline const std::string kSample = VEX_SOURCE_DIR "/examples/bracket.emf";

inline bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Runs `command` (a shell command line) and collects its output. A plot
// that hangs is stopped after `seconds`.
inline Run Shell(const std::string& command, const std::filesystem::path& scratch, int seconds = 300) {
  const std::filesystem::path errors = scratch / ".stderr";
  const std::string line = "timeout " + std::to_string(seconds) + " " + command + " 2>" + Quote(errors.string());
  Run run;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return run;
  char chunk[4096];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) run.out.append(chunk, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = fixtures::ReadFile(errors);
  std::filesystem::remove(errors);
  return run;
}

// The command line of vexplot with arguments (already quoted where
// needed), its folders in dir.
inline std::string VexplotCommand(const fixtures::TempDir& dir, const std::string& arguments) {
  // Sanitizer builds: the leak checker's list of suppressions would land
  // in what vexplot says on stderr.
  return "env LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0\" VEXPLOT_APP_DIR=" +
         Quote((dir.Path() / "app").string()) + " VEXPLOT_DATA_DIR=" + Quote((dir.Path() / "data").string()) + " " +
         Quote(Program()) + " " + arguments;
}

// vexplot with arguments, its folders in dir.
inline Run Vexplot(const fixtures::TempDir& dir, const std::string& arguments, int seconds = 300) {
  return Shell(VexplotCommand(dir, arguments), dir.Path(), seconds);
}

}  // namespace clitest
