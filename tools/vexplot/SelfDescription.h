// What vexplot tells of its own command line, read from the CLI11
// definitions that parse it, so that neither the manual page nor the
// shells' completion can drift from --help:
//
//   vexplot __man TEMPLATE OUTPUT DATE   the manual page: TEMPLATE's prose
//                                        with the commands and options put in
//   vexplot __complete -- WORD...        what may follow the words typed
//
// Neither is a command of a user's: --help shows neither, and nothing of the
// module is loaded for them. Commands and options in no help group (CLI11's
// way of hiding them) are left out of both, as --help leaves them out.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace vexplot {

// The exit code of the request that argv makes, or nullopt when argv makes
// none (a user's command line).
std::optional<int> DescribeSelf(const CLI::App& app, int argc, char** argv);

// --- For the two writers and their tests ---------------------------------------

// A command's visible subcommands, and its visible options (positionals
// apart), in definition order.
std::vector<const CLI::App*> VisibleSubcommands(const CLI::App& command);
std::vector<const CLI::Option*> VisibleOptions(const CLI::App& command);
std::vector<const CLI::Option*> Positionals(const CLI::App& command);
// "vexplot papers add": the names from the top down; and "papers add".
std::string CommandPath(const CLI::App& command);
std::string PathBelowProgram(const CLI::App& command);
// Whether the option must have a value (a flag takes none).
bool TakesValue(const CLI::Option& option);

// The manual page: the template with its markers replaced (see
// tools/vexplot/man/vexplot.1.in). False with the reason in *why when the
// template names a command that does not exist.
bool WriteManPage(const CLI::App& app, const std::string& templateText, const std::string& date, std::ostream& out,
                  std::string* why);

// The completion of `words` (after the program's name; the last one is the
// word under the cursor, perhaps empty), one candidate a line: words that
// fit, and lines starting with '@' for what the shell completes itself
// ("@files\t*.emf", "@dirs", "@papers\t--driver\tX", "@drivers").
std::string Complete(const CLI::App& app, const std::vector<std::string>& words);

}  // namespace vexplot
