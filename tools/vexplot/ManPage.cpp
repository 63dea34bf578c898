// The manual page: a template of hand-written prose (roff) with the parts
// that the command definitions know put in at marker lines:
//
//   .\" @DESCRIPTION      the program's description
//   .\" @SYNOPSIS         one line for each command
//   .\" @OPTIONS          the program's own options
//   .\" @COMMANDS         a subsection for each command: what it does, its
//                         arguments and options, then the template's own
//                         words about it, if it has some, given as
//   .\" @COMMAND papers add
//   ...roff...
//   .\" @END
//
// and @VERSION@ and @DATE@ anywhere. Every marker must be there, and a
// block for a command that does not exist fails the page: a renamed command
// then cannot leave its prose behind unnoticed.
#include <CLI/CLI.hpp>

#include <map>
#include <ostream>
#include <sstream>
#include <string_view>

#include "tools/vexplot/SelfDescription.h"

namespace vexplot {
namespace {

// Text as roff shows it: backslashes and hyphen-minus escaped (so options
// keep their ASCII hyphens), and no line starting as a request would.
std::string Roff(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    lineStart = c == '\n';
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out.push_back(c);
  }
  return out;
}

// --help's short descriptions as the sentences of a page.
std::string Sentence(std::string text) {
  if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text.push_back('.');
  return text;
}

std::string Bold(std::string_view text) { return "\\fB" + Roff(text) + "\\fR"; }
std::string Italic(std::string_view text) { return "\\fI" + Roff(text) + "\\fR"; }

std::string PositionalUsage(const CLI::Option& positional) {
  std::string usage = Italic(positional.get_name(true, false));
  if (positional.get_items_expected_max() >= CLI::detail::expected_max_vector_size) usage += "...";
  return positional.get_required() ? usage : "[" + usage + "]";
}

// "vexplot plot [options] [drawings...]" as roff text.
std::string Usage(const CLI::App& command) {
  std::string usage = Bold(CommandPath(command));
  if (!VisibleOptions(command).empty()) usage += " [" + Italic("options") + "]";
  for (const CLI::Option* positional : Positionals(command)) usage += " " + PositionalUsage(*positional);
  if (!VisibleSubcommands(command).empty())
    usage += command.get_require_subcommand_min() == 0 ? " [" + Italic("command") + "]" : " " + Italic("command");
  return usage;
}

// The tag of an option's paragraph: its names and its value.
std::string OptionTag(const CLI::Option& option) {
  std::string tag;
  for (const std::string& name : option.get_snames()) tag += (tag.empty() ? "" : ", ") + Bold("-" + name);
  for (const std::string& name : option.get_lnames()) tag += (tag.empty() ? "" : ", ") + Bold("--" + name);
  // As --help shows it: a flag has a type size but no type name.
  if (option.get_type_size() == 0 || option.get_type_name().empty()) return tag;
  tag += " " + Italic(option.get_type_name());
  if (option.get_items_expected_max() >= CLI::detail::expected_max_vector_size) tag += " ...";
  return tag;
}

// What CLI11's --help says beside an option besides its description.
std::string OptionNotes(const CLI::Option& option) {
  std::string notes;
  if (!option.get_default_str().empty()) notes += " Default: " + option.get_default_str() + ".";
  if (option.get_required()) notes += " Required.";
  if (!option.get_envname().empty()) notes += " Also from the environment variable " + option.get_envname() + ".";
  for (const CLI::Option* other : option.get_needs()) notes += " Needs " + other->get_name() + ".";
  for (const CLI::Option* other : option.get_excludes()) notes += " Not with " + other->get_name() + ".";
  return notes;
}

void WriteOption(const CLI::Option& option, std::ostream& out) {
  out << ".TP\n" << OptionTag(option) << "\n" << Roff(Sentence(option.get_description()) + OptionNotes(option)) << "\n";
}

void WriteSynopsis(const CLI::App& command, std::ostream& out) {
  for (const CLI::App* sub : VisibleSubcommands(command)) {
    out << Usage(*sub) << "\n.br\n";
    WriteSynopsis(*sub, out);
  }
}

void WriteCommands(const CLI::App& command, std::map<std::string, std::string>& blocks, std::ostream& out) {
  for (const CLI::App* sub : VisibleSubcommands(command)) {
    out << ".SS \"" << Roff(CommandPath(*sub)) << "\"\n" << Usage(*sub) << "\n.PP\n"
        << Roff(Sentence(sub->get_description())) << "\n";
    const std::vector<const CLI::Option*> positionals = Positionals(*sub);
    std::vector<const CLI::Option*> options;
    for (const CLI::Option* option : VisibleOptions(*sub))
      if (option != sub->get_help_ptr()) options.push_back(option);
    if (!positionals.empty() || !options.empty()) out << ".RS\n";
    for (const CLI::Option* positional : positionals) {
      out << ".TP\n" << Italic(positional->get_name(true, false));
      if (!positional->get_type_name().empty()) out << " " << Italic(positional->get_type_name());
      if (positional->get_items_expected_max() >= CLI::detail::expected_max_vector_size) out << " ...";
      out << "\n" << Roff(Sentence(positional->get_description()) + OptionNotes(*positional)) << "\n";
    }
    for (const CLI::Option* option : options) WriteOption(*option, out);
    if (!positionals.empty() || !options.empty()) out << ".RE\n";
    if (const auto block = blocks.find(PathBelowProgram(*sub)); block != blocks.end()) {
      out << ".PP\n" << block->second;
      blocks.erase(block);
    }
    WriteCommands(*sub, blocks, out);
  }
}

std::string Substituted(std::string line, const std::string& date) {
  for (const auto& [key, value] : {std::pair<std::string_view, std::string>{"@VERSION@", VEXPLOT_VERSION},
                                   std::pair<std::string_view, std::string>{"@DATE@", date}}) {
    for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + value.size()))
      line.replace(at, key.size(), value);
  }
  return line;
}

}  // namespace

bool WriteManPage(const CLI::App& app, const std::string& templateText, const std::string& date, std::ostream& out,
                  std::string* why) {
  constexpr std::string_view kMarker = ".\\\" @";
  std::vector<std::string> lines;
  std::map<std::string, std::string> blocks;
  {
    std::istringstream in(templateText);
    std::string line;
    std::string* block = nullptr;
    while (std::getline(in, line)) {
      if (line.rfind(std::string(kMarker) + "COMMAND ", 0) == 0) {
        block = &blocks[line.substr(kMarker.size() + 8)];
      } else if (line == std::string(kMarker) + "END") {
        block = nullptr;
      } else if (block != nullptr) {
        *block += Substituted(line, date) + "\n";
      } else {
        lines.push_back(line);
      }
    }
    if (block != nullptr) {
      *why = "a command's block has no end";
      return false;
    }
  }
  std::ostringstream page;
  bool seen[4] = {};
  for (const std::string& line : lines) {
    if (line == std::string(kMarker) + "DESCRIPTION") {
      page << Roff(app.get_description()) << "\n";
      seen[0] = true;
    } else if (line == std::string(kMarker) + "SYNOPSIS") {
      page << Usage(app) << "\n.br\n";
      WriteSynopsis(app, page);
      seen[1] = true;
    } else if (line == std::string(kMarker) + "OPTIONS") {
      for (const CLI::Option* option : VisibleOptions(app)) WriteOption(*option, page);
      seen[2] = true;
    } else if (line == std::string(kMarker) + "COMMANDS") {
      WriteCommands(app, blocks, page);
      seen[3] = true;
    } else {
      page << Substituted(line, date) << "\n";
    }
  }
  for (bool found : seen) {
    if (!found) {
      *why = "a marker line (DESCRIPTION, SYNOPSIS, OPTIONS, COMMANDS) is missing";
      return false;
    }
  }
  if (!blocks.empty()) {
    *why = "a block is for \"" + blocks.begin()->first + "\", which is no command";
    return false;
  }
  out << page.str();
  return true;
}

}  // namespace vexplot
