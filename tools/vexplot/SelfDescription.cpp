// The requests of the build and of the shells, and the walk over the
// command definitions that both writers share.
#include "tools/vexplot/SelfDescription.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "tools/vexplot/Commands.h"

namespace vexplot {
namespace {

int ManPage(const CLI::App& app, const std::vector<std::string>& arguments) {
  if (arguments.size() != 3) {
    Error("__man takes: TEMPLATE OUTPUT DATE");
    return kUsage;
  }
  const std::string& templatePath = arguments[0];
  const std::filesystem::path output = arguments[1];
  std::ifstream in(templatePath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    Error(templatePath + ": cannot be read");
    return kFailure;
  }
  std::ostringstream page;
  std::string why;
  if (!WriteManPage(app, text.str(), arguments[2], page, &why)) {
    Error(templatePath + ": " + why);
    return kFailure;
  }
  // Whole or not at all: a build stopped half-way leaves no half a page.
  std::error_code ec;
  std::filesystem::create_directories(output.parent_path(), ec);
  const std::filesystem::path part = output.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << page.str();
    if (!out.flush()) {
      Error(part.string() + ": cannot be written");
      return kFailure;
    }
  }
  std::filesystem::rename(part, output, ec);
  if (ec) {
    Error(output.string() + ": cannot be written: " + ec.message());
    return kFailure;
  }
  return kSuccess;
}

}  // namespace

std::vector<const CLI::App*> VisibleSubcommands(const CLI::App& command) {
  return command.get_subcommands(
      [](const CLI::App* sub) { return !sub->get_group().empty() && !sub->get_name().empty() && !sub->get_disabled(); });
}

std::vector<const CLI::Option*> VisibleOptions(const CLI::App& command) {
  return command.get_options(
      [](const CLI::Option* option) { return !option->get_group().empty() && option->nonpositional(); });
}

std::vector<const CLI::Option*> Positionals(const CLI::App& command) {
  return command.get_options(
      [](const CLI::Option* option) { return !option->get_group().empty() && !option->nonpositional(); });
}

std::string CommandPath(const CLI::App& command) {
  std::string path;
  for (const CLI::App* level = &command; level != nullptr; level = level->get_parent())
    path = level->get_name() + (path.empty() ? "" : " " + path);
  return path;
}

std::string PathBelowProgram(const CLI::App& command) {
  const std::string path = CommandPath(command);
  const size_t blank = path.find(' ');
  return blank == std::string::npos ? std::string() : path.substr(blank + 1);
}

// A flag is an option that expects no value (CLI11 keeps its type size).
bool TakesValue(const CLI::Option& option) { return option.get_expected_min() > 0; }

std::optional<int> DescribeSelf(const CLI::App& app, int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view request = argv[1];
  if (request != "__man" && request != "__complete") return std::nullopt;
  std::vector<std::string> arguments(argv + 2, argv + argc);
  if (request == "__man") return ManPage(app, arguments);
  // The words come after "--", so that none of them reads as an option of
  // the request itself.
  if (arguments.empty() || arguments.front() != "--") {
    Error("__complete takes: -- WORD...");
    return kUsage;
  }
  arguments.erase(arguments.begin());
  if (arguments.empty()) arguments.emplace_back();
  std::fputs(Complete(app, arguments).c_str(), stdout);
  return kSuccess;
}

}  // namespace vexplot
