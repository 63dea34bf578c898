// What `vexplot ... --help` shows, read back as a user reads it: the
// commands it lists and the options of each, found by walking --help from
// the top. The manual page and the completion are checked against this, so
// the check knows nothing of how either is made.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/vexplot/tests/VexplotRun.h"

namespace clitest {

struct CommandHelp {
  std::string path;                      // "papers add"; empty for vexplot itself
  std::vector<std::string> options;      // "-o", "--output", ...
  std::vector<std::string> positionals;  // "drawings"
  std::vector<std::string> subcommands;  // "list", ...
};

// The entries of one section of a help text ("Options:"), each the first
// word of a line two blanks in.
inline std::vector<std::string> HelpSection(const std::string& help, const std::string& title) {
  std::vector<std::string> entries;
  std::istringstream in(help);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == title) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.rfind("  ", 0) != 0) break;
    // A long entry's description goes on the next line, further in.
    if (line[2] == ' ') continue;
    entries.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return entries;
}

// Runs a vexplot with the arguments given.
using Runner = std::function<Run(const std::string& arguments)>;

inline void AddHelp(const Runner& vexplot, const std::string& path, std::vector<CommandHelp>& all) {
  const Run run = vexplot(path + (path.empty() ? "" : " ") + "--help");
  ASSERT_EQ(run.status, 0) << path << "\n" << run.err;
  CommandHelp help;
  help.path = path;
  for (const std::string& entry : HelpSection(run.out, "Options:")) {
    // "-o,--output"
    std::istringstream names(entry);
    std::string name;
    while (std::getline(names, name, ',')) help.options.push_back(name);
  }
  help.positionals = HelpSection(run.out, "Positionals:");
  help.subcommands = HelpSection(run.out, "Subcommands:");
  all.push_back(help);
  for (const std::string& sub : all.back().subcommands) AddHelp(vexplot, path + (path.empty() ? "" : " ") + sub, all);
}

// vexplot and every command below it, as --help shows them: the build
// tree's vexplot, or the one that `vexplot` runs.
inline std::vector<CommandHelp> AllHelp(const Runner& vexplot) {
  std::vector<CommandHelp> all;
  AddHelp(vexplot, "", all);
  return all;
}
inline std::vector<CommandHelp> AllHelp(const fixtures::TempDir& dir) {
  return AllHelp([&dir](const std::string& arguments) { return Vexplot(dir, arguments); });
}

// Whether `name` stands in `text` as a word of its own ("--dpi", not
// "--dpix"), as a manual page shows options.
inline bool HasWord(const std::string& text, const std::string& name) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const bool startOk = at == 0 || text[at - 1] == ' ' || text[at - 1] == ',' || text[at - 1] == '\n';
    const size_t end = at + name.size();
    const bool endOk = end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-');
    if (startOk && endOk) return true;
  }
  return false;
}

}  // namespace clitest
