// The commands of vexplot, each a function of its parsed options that
// returns the process's exit code: 0 success, 1 failure (the reason on
// stderr, naming the file and what is wrong), 2 a command line that makes no
// sense.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Scripted.h"
#include "plot/Plot.h"
#include "plot/SessionSettings.h"

namespace vexplot {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsage = 2;

// Options every command that loads the module shares.
struct ModuleOptions {
  std::string modulePath;
  std::string driver;
};

// The page options of plot and render, as typed.
struct PageOptions {
  std::string page;  // drawing, ink, paper; empty: paper when a paper option is given, else drawing
  std::string paper;
  bool landscape = false;
  bool portrait = false;
  std::optional<int> dpi;
  std::string background;
  bool fit = false;
  std::string emfPlus = "on";  // on, off: whether EMF+ records are played
};

struct PlotOptions {
  ModuleOptions module;
  PageOptions page;
  std::vector<std::string> inputs;
  std::string filesFrom;       // more inputs, from this list ("-": standard input)
  bool nulSeparated = false;   // the list's names end with NUL, not a line end
  std::string output;
  std::string folder;
  std::string operators;
  bool force = false;
  bool skipExisting = false;
  bool ask = false;     // the driver's save dialog names each plot file
  std::string script;   // --ask without a display: the user's answers ("-": standard input)
  bool report = false;  // print what the scripted dialogs showed
  int jobs = 1;
  bool quiet = false;
  bool verbose = false;
  bool partial = false;
};
int Plot(const PlotOptions& options);

struct RenderOptions {
  ModuleOptions module;
  PageOptions page;
  std::string input;
  std::string output;
  std::optional<double> resolution;  // pixels an inch; 96, or less where a page is too large
  bool force = false;
  bool partial = false;
  bool quiet = false;
  bool verbose = false;
};
int Render(const RenderOptions& options);

struct PaperOptions {
  ModuleOptions module;
  std::string action;  // list, add, change, delete, reset
  std::string file;    // list: this paper file instead of the driver's
  std::string which;   // change, delete: number or name
  std::optional<int> number;
  std::optional<std::string> name;
  std::optional<double> width, height;  // millimetres
  std::optional<std::string> margins;   // "top,bottom,left,right" in millimetres
  bool all = false;                     // reset: the user's papers go too
};
int Papers(const PaperOptions& options);

int Drivers(const ModuleOptions& options);

struct PropertiesOptions {
  ModuleOptions module;
  std::string script;
  bool report = false;
};
int Properties(const PropertiesOptions& options);

// What --version says: "vexplot VERSION"; verbose, also where the program,
// its module, its libraries and the desktop backend were found.
std::string VersionText(bool verbose);

// --- Shared helpers ---------------------------------------------------------

// "vexplot: <text>" on stderr, one write.
void Error(const std::string& text);
void Warning(const std::string& text);
// A report that is no error (a summary), the same way.
void Note(const std::string& text);
// Text as it stands on stderr, one write.
void WriteErr(const std::string& text);

// Page options into the kind of page and settings changes for a driver
// (papers by name or number looked up in its paper list). False with the
// reason on stderr.
bool ResolvePage(HT_Driver* driver, const PageOptions& page, plot::PageKind* kind, plot::SettingsChanges* changes);
// Where a command's dialogs are shown: played from a script of the user's
// actions (a file, or "-" for standard input) when one is given, else on
// the desktop. Null, with the reason said (`what` names what needs the
// dialogs), when neither can be; *status is then the exit code.
std::unique_ptr<ui::ScriptedBackend> DialogBackend(const std::string& script, const std::string& what, int* status);

// Why the file system cannot take a path for its length: one of its names
// longer than a folder allows (255 bytes mostly), or the whole of it longer
// than Linux takes (4095 bytes); empty when it can. Without lastName the
// final name is not looked at (an output's own name is checked where it is
// written).
std::string TooLong(const std::string& path, bool lastName = true);

// "white", "none", "#RRGGBB" and the colour names listed in --help.
std::optional<uint32_t> ParseColour(const std::string& text);
extern const char kColourNames[];

}  // namespace vexplot
