// Completion: where the words typed so far leave the user (which command,
// whether an option waits for its value, which positional comes next), and
// what may follow there. The shells' scripts (tools/vexplot/completion/) ask
// this and do the rest themselves: file names, and papers and drivers, which
// `vexplot papers list` and `vexplot drivers` show.
//
// Commands and options come from the definitions; what kind of value an
// option takes is known here for the options that have a kind of their
// own. Any other option with a text value completes file names, as a new
// option such as --files-from wants, and a number completes nothing.
#include <CLI/CLI.hpp>

#include <string_view>

#include "tools/vexplot/Commands.h"
#include "tools/vexplot/SelfDescription.h"

namespace vexplot {
namespace {

struct ValueKind {
  std::string_view name;     // an option's first long name, or a positional's name
  std::string_view command;  // the command's path below vexplot; empty: any command
  std::string_view kind;     // an '@' line, or "words:" and the words
};

constexpr ValueKind kKinds[] = {
    {"paper", "", "@papers"},
    {"driver", "", "@drivers"},
    {"module", "", "@files\t*.vex"},
    {"output", "plot", "@files\t*.eps"},
    {"output", "render", "@files\t*.png"},
    {"directory", "", "@dirs"},
    {"drawings", "", "@files\t*.emf"},
    {"drawing", "", "@files\t*.emf"},
    {"operators", "", "words:compact plain"},
    {"background", "", "colours"},
};

// The colour names that --help lists ("white, none (no background), ...,
// or #RRGGBB"), without the notes and the pattern.
std::vector<std::string> ColourNames() {
  std::vector<std::string> names;
  const std::string_view list = kColourNames;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view item = list.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    if (item.rfind("or ", 0) == 0) item.remove_prefix(3);
    item = item.substr(0, item.find(' '));
    if (!item.empty() && item.front() != '#') names.emplace_back(item);
    start = end + 1;
  }
  return names;
}

std::string NameOf(const CLI::Option& option) {
  if (!option.get_lnames().empty()) return option.get_lnames().front();
  if (option.nonpositional()) return option.get_snames().empty() ? std::string() : option.get_snames().front();
  return option.get_name(true, false);
}

// The option that `word` (without an "=value") names in `command`.
const CLI::Option* Find(const CLI::App& command, std::string_view word) {
  for (const CLI::Option* option : VisibleOptions(command)) {
    if (word.rfind("--", 0) == 0) {
      for (const std::string& name : option->get_lnames())
        if (word.substr(2) == name) return option;
    } else if (word.size() == 2 && word[0] == '-') {
      for (const std::string& name : option->get_snames())
        if (word.substr(1) == name) return option;
    }
  }
  return nullptr;
}

void AddWord(std::string& out, std::string_view word, std::string_view prefix) {
  if (word.rfind(prefix, 0) != 0) return;
  out += word;
  out += '\n';
}

struct Place {
  const CLI::App* command = nullptr;
  const CLI::Option* waiting = nullptr;  // an option whose value the current word is
  size_t positionals = 0;                // positional words before the current one
  bool optionsEnded = false;             // after "--"
  std::vector<std::string> moduleWords;  // --module and --driver as typed, for the paper list
};

// Walks the words before the current one as CLI11 would read them.
Place Walk(const CLI::App& app, const std::vector<std::string>& before) {
  Place place;
  place.command = &app;
  for (size_t i = 0; i < before.size(); ++i) {
    const std::string& word = before[i];
    if (place.waiting != nullptr) {
      const std::string name = NameOf(*place.waiting);
      if (name == "module" || name == "driver") place.moduleWords.insert(place.moduleWords.end(), {"--" + name, word});
      place.waiting = nullptr;
      continue;
    }
    if (!place.optionsEnded && word == "--") {
      place.optionsEnded = true;
      continue;
    }
    if (!place.optionsEnded && word.size() > 1 && word[0] == '-') {
      if (word[1] == '-') {
        const size_t equals = word.find('=');
        const CLI::Option* option = Find(*place.command, std::string_view(word).substr(0, equals));
        if (option == nullptr || !TakesValue(*option)) continue;
        if (equals == std::string::npos) {
          place.waiting = option;
        } else {
          const std::string name = NameOf(*option);
          if (name == "module" || name == "driver")
            place.moduleWords.insert(place.moduleWords.end(), {"--" + name, word.substr(equals + 1)});
        }
        continue;
      }
      // Short flags may stand together (-qv); one that takes a value takes
      // the rest of the word, or the next word.
      for (size_t c = 1; c < word.size(); ++c) {
        const CLI::Option* option = Find(*place.command, std::string("-") + word[c]);
        if (option == nullptr || !TakesValue(*option)) continue;
        if (c + 1 == word.size()) place.waiting = option;
        break;
      }
      continue;
    }
    if (!place.optionsEnded && place.positionals == 0) {
      bool entered = false;
      for (const CLI::App* sub : VisibleSubcommands(*place.command)) {
        if (sub->get_name() == word) {
          place.command = sub;
          entered = true;
          break;
        }
      }
      if (entered) continue;
    }
    ++place.positionals;
  }
  return place;
}

// The '@' line or the words for a value of `option` in `command`.
std::string ValueOf(const CLI::Option& option, const Place& place, std::string_view current) {
  const std::string name = NameOf(option);
  const std::string command = PathBelowProgram(*place.command);
  std::string_view kind;
  for (const ValueKind& entry : kKinds) {
    if (entry.name == name && (entry.command.empty() || entry.command == command)) {
      kind = entry.kind;
      break;
    }
  }
  std::string out;
  if (kind.empty()) {
    // A validator's choices show in the type's name, as "TEXT:{a,b}".
    const std::string type = option.get_type_name();
    const size_t open = type.find(":{");
    if (open != std::string::npos && type.back() == '}') {
      std::string_view choices = std::string_view(type).substr(open + 2, type.size() - open - 3);
      while (!choices.empty()) {
        const size_t comma = choices.find(',');
        AddWord(out, choices.substr(0, comma), current);
        choices = comma == std::string_view::npos ? std::string_view() : choices.substr(comma + 1);
      }
      return out;
    }
    // Numbers have nothing to complete; text is a file's name, likely.
    const bool number = type.rfind("INT", 0) == 0 || type.rfind("UINT", 0) == 0 || type.rfind("FLOAT", 0) == 0 ||
                        type.rfind("NUMBER", 0) == 0;
    return number ? std::string() : "@files\n";
  }
  if (kind.rfind("words:", 0) == 0) {
    std::string_view words = kind.substr(6);
    while (!words.empty()) {
      const size_t blank = words.find(' ');
      AddWord(out, words.substr(0, blank), current);
      words = blank == std::string_view::npos ? std::string_view() : words.substr(blank + 1);
    }
    return out;
  }
  if (kind == "colours") {
    for (const std::string& colour : ColourNames()) AddWord(out, colour, current);
    return out;
  }
  out = kind;
  if (kind == "@papers" || kind == "@drivers") {
    for (size_t i = 0; i + 1 < place.moduleWords.size(); i += 2) {
      // The driver list depends on the module only.
      if (kind == "@drivers" && place.moduleWords[i] == "--driver") continue;
      out += "\t" + place.moduleWords[i] + "\t" + place.moduleWords[i + 1];
    }
  }
  return out + "\n";
}

}  // namespace

std::string Complete(const CLI::App& app, const std::vector<std::string>& words) {
  const std::vector<std::string> before(words.begin(), words.end() - 1);
  const std::string& current = words.back();
  const Place place = Walk(app, before);
  if (place.waiting != nullptr) return ValueOf(*place.waiting, place, current);
  std::string out;
  if (!place.optionsEnded && !current.empty() && current[0] == '-') {
    for (const CLI::Option* option : VisibleOptions(*place.command)) {
      for (const std::string& name : option->get_lnames()) AddWord(out, "--" + name, current);
      for (const std::string& name : option->get_snames()) AddWord(out, "-" + name, current);
    }
    return out;
  }
  if (!place.optionsEnded && place.positionals == 0)
    for (const CLI::App* sub : VisibleSubcommands(*place.command)) AddWord(out, sub->get_name(), current);
  // The positional that the current word would be.
  size_t index = place.positionals;
  for (const CLI::Option* positional : Positionals(*place.command)) {
    const auto slots = static_cast<size_t>(positional->get_items_expected_max());
    if (index < slots) return out + ValueOf(*positional, place, current);
    index -= slots;
  }
  // Nothing else goes here: the options do, so an empty word shows them.
  if (out.empty() && current.empty())
    for (const CLI::Option* option : VisibleOptions(*place.command))
      for (const std::string& name : option->get_lnames()) AddWord(out, "--" + name, current);
  return out;
}

}  // namespace vexplot
