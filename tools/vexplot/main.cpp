// vexplot: the host application. It loads DEVU.vex as the host plot library
// would, plots Enhanced Metafiles through one of its drivers to EPS files,
// manages the drivers' papers and settings, and opens their dialogs.
//
// The command line follows the conventions of Linux tools: --help and
// --version; exit code 0 only on success, 1 when a command failed, 2 for a
// command line that makes no sense; messages on stderr, each naming the file
// it is about.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/vexplot/Commands.h"
#include "tools/vexplot/Process.h"
#include "tools/vexplot/SelfDescription.h"

namespace {

using namespace vexplot;

constexpr char kDescription[] =
    "vexplot plots drawings (Enhanced Metafiles, .emf) to Encapsulated PostScript through the EPS driver module "
    "DEVU.vex, and manages the driver's papers and settings.";

constexpr char kFooter[] =
    "Folders: VEXPLOT_APP_DIR holds eps.ini, the list of drivers (default ~/.config/vexplot);\n"
    "VEXPLOT_DATA_DIR the paper files and the settings each driver's properties dialog stored\n"
    "(default ~/.local/share/vexplot). Run 'vexplot COMMAND --help' for a command's options.\n"
    "Outputs: a file appears only when it is complete (a failed or stopped plot leaves none and\n"
    "the old one as it was); standard output, a FIFO or a device as -o is written into once the\n"
    "plot is complete, never replaced. A file named - is ./-.\n"
    "Exit status: 0 success, 1 failure (also when standard output cannot be written), 2 a command\n"
    "line that makes no sense; stopped by Ctrl-C, SIGTERM or SIGHUP, vexplot ends by that signal\n"
    "(130, 143, 129 in a shell).";

void AddModuleOptions(CLI::App* command, ModuleOptions* options, bool driver = true) {
  command->add_option("--module", options->modulePath, "The driver module (default: DEVU.vex beside vexplot)");
  if (driver)
    command->add_option("--driver", options->driver,
                        "The driver by name, or by its section of eps.ini as [SECTION] (two drivers may share a "
                        "name; 'vexplot drivers' lists both); default: the first in eps.ini");
}

void AddPageOptions(CLI::App* command, PageOptions* page, bool dpi) {
  command->add_option("--page", page->page,
                      "drawing: the page is the drawing's picture frame, no margins (the default); ink: the page "
                      "holds just what the drawing marks; paper: a paper of the driver's (the one the properties "
                      "dialog stored, or --paper)");
  command->add_option("--paper", page->paper, "Plot on this paper of the driver's list, by name or number");
  command->add_flag("--landscape", page->landscape, "Turn the paper a quarter");
  command->add_flag("--portrait", page->portrait, "Keep the paper upright");
  if (dpi) command->add_option("--dpi", page->dpi, "The driver's resolution, 10 to 5000 dots per inch");
  command->add_option("--background", page->background,
                      std::string("Page colour: ") + kColourNames +
                          ". A background fills all the page can paint: included in a document, that is the "
                          "document's whole page, so a figure page has none unless asked for");
  command->add_flag("--fit", page->fit,
                    "Scale the drawing to fill the paper's printable area (default: its real size, centred)");
  command->add_option("--emf-plus", page->emfPlus,
                      "on: draw a drawing's EMF+ (GDI+) records where it has them (default); off: its plain EMF "
                      "records only")
      ->check(CLI::IsMember({"on", "off"}));
}

// What was left over on a command's line: the first word says what was not
// understood.
int Leftovers(const std::vector<std::string>& extras, const std::string& command) {
  if (extras.empty()) return kSuccess;
  const std::string& word = extras.front();
  if (!word.empty() && word[0] == '-') Error("unexpected argument: " + word);
  else if (command.empty()) Error("unknown command: " + word);
  else Error("unknown " + command + " command: " + word);
  Error("run 'vexplot " + (command.empty() ? std::string() : command + " ") + "--help' for what it takes");
  return kUsage;
}

// The command the parse got to: the program, "plot", "papers add".
const CLI::App* ParsedApp(const CLI::App& app) {
  const CLI::App* at = &app;
  for (std::vector<CLI::App*> parsed = at->get_subcommands(); !parsed.empty(); parsed = at->get_subcommands())
    at = parsed.front();
  return at;
}

std::string ParsedCommand(const CLI::App& app) {
  std::string path;
  for (const CLI::App* at = ParsedApp(app); at != &app; at = at->get_parent())
    path = at->get_name() + (path.empty() ? "" : " ") + path;
  return path;
}

// The option of that name the command (or the one above it) has.
const CLI::Option* FindOption(const CLI::App& app, const std::string& name) {
  for (const CLI::App* at = ParsedApp(app); at != nullptr; at = at->get_parent())
    for (const CLI::Option* option : at->get_options())
      if (option->check_name(name)) return option;
  return nullptr;
}

// CLI11's messages, as a user reads them.
std::string Sentence(const CLI::App& app, const CLI::ParseError& error) {
  const std::string text = error.what();
  // "Could not convert: --jobs = abc"
  constexpr std::string_view kConvert = "Could not convert: ";
  if (text.rfind(kConvert, 0) == 0) {
    const std::string rest = text.substr(kConvert.size());
    const size_t equals = rest.find(" = ");
    if (equals != std::string::npos) {
      const std::string name = rest.substr(0, equals), value = rest.substr(equals + 3);
      const CLI::Option* option = FindOption(app, name);
      const std::string type = option ? option->get_type_name() : "";
      const bool digits = !value.empty() && value.find_first_not_of("+-0123456789") == std::string::npos;
      if (type == "INT" || type == "UINT")
        return name + " " + value + ": " + (digits ? "too large a number" : "not a whole number");
      if (type == "FLOAT") return name + " " + value + ": not a number";
      return name + " " + value + ": not a value it takes";
    }
  }
  // "--page: 1 required TEXT missing"
  if (text.find(" required ") != std::string::npos && text.find(" missing") != std::string::npos) {
    const std::string name = text.substr(0, text.find(':'));
    return name + " needs a value after it";
  }
  // "--output is required", "paper is required"
  constexpr std::string_view kRequired = " is required";
  if (text.size() > kRequired.size() && text.compare(text.size() - kRequired.size(), kRequired.size(), kRequired) == 0) {
    const std::string name = text.substr(0, text.size() - kRequired.size());
    const std::string command = ParsedCommand(app);
    if (!name.empty() && name[0] == '-') return command + " needs " + name;
    return command + " needs the " + name + " it works on";
  }
  return text;
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    Error("no command given; run 'vexplot --help' for the commands");
    return kUsage;
  }

  CLI::App app(kDescription, "vexplot");
  app.footer(kFooter);
  // -v counts once the whole line is read, whichever comes first.
  bool verboseFlag = false;
  CLI::Option* verbose = app.add_flag("-v,--verbose", verboseFlag,
                                      "With --version: where the module and the libraries were found; before "
                                      "plot: as plot's own -v");
  app.set_version_flag("-V,--version", [verbose] { return VersionText(verbose->count() > 0); });
  app.require_subcommand(0, 1);
  app.allow_extras();

  PlotOptions plot;
  CLI::App* plotCommand = app.add_subcommand("plot", "Plot drawings to EPS, one file for each");
  plotCommand->add_option("drawings", plot.inputs, "The metafiles (.emf) to plot; - reads one from standard input");
  plotCommand->add_option("--files-from", plot.filesFrom,
                          "Plot the drawings this file names too, one path a line ('-': standard input)");
  plotCommand->add_flag("-0,--null", plot.nulSeparated,
                        "The names of --files-from end with a NUL byte, as find -print0 writes them");
  plotCommand->add_option("-o,--output", plot.output,
                          "The plot file, .eps, .epsf or .ps (one drawing only; default: beside it, .eps); - is "
                          "standard output");
  plotCommand->add_option("-d,--directory", plot.folder, "The folder for the plot files");
  AddModuleOptions(plotCommand, &plot.module);
  AddPageOptions(plotCommand, &plot.page, true);
  plotCommand->add_option("--operators", plot.operators,
                          "compact: the procedure set's short operators; plain: PostScript's own (the driver's "
                          "EPSVER, for this run only)");
  plotCommand->add_flag("--force", plot.force,
                        "Replace plot files that exist (else they are kept, also one that another program makes "
                        "while this plot is made)");
  plotCommand->add_flag("--skip-existing", plot.skipExisting,
                        "Pass over drawings whose plot file exists, and count them as done (to resume a batch)");
  plotCommand->add_option("-j,--jobs", plot.jobs, "Plot this many drawings at once, each in a process of its own");
  plotCommand->add_flag("--ask", plot.ask,
                        "Let the driver's save dialog name each plot file, and ask before it replaces one (the "
                        "desktop's dialogs, or --script's)");
  plotCommand->add_option("--script", plot.script,
                          "With --ask, play the user's answers from this script ('-': standard input) instead of "
                          "showing the dialogs");
  plotCommand->add_flag("--report", plot.report, "With --script, print what the dialogs showed");
  plotCommand->add_flag("-q,--quiet", plot.quiet, "No progress, no warnings and no summary; errors still show");
  plotCommand->add_flag("-v,--verbose", plot.verbose,
                        "Say what was plotted, how large and how fast (on stderr when the plot goes to standard "
                        "output)");
  plotCommand->add_flag("--partial", plot.partial,
                        "Plot a drawing that has a damaged record as far as the records before it, with a warning "
                        "(else it is refused)");
  plotCommand->allow_extras();

  RenderOptions render;
  CLI::App* renderCommand =
      app.add_subcommand("render", "Draw a drawing's page as a PNG picture, as the plot would show it");
  renderCommand->add_option("drawing", render.input, "The metafile (.emf); - reads it from standard input")
      ->required();
  renderCommand->add_option("-o,--output", render.output, "The PNG file (.png); - is standard output")->required();
  AddModuleOptions(renderCommand, &render.module);
  AddPageOptions(renderCommand, &render.page, false);
  renderCommand->add_option("--dpi", render.resolution,
                            "Pixels per inch of the picture (default 96, or less for a page too large for that)");
  renderCommand->add_flag("--force", render.force, "Replace the PNG file if it exists");
  renderCommand->add_flag("--partial", render.partial,
                          "Draw a drawing that has a damaged record as far as the records before it, with a warning "
                          "(else it is refused)");
  renderCommand->add_flag("-q,--quiet", render.quiet, "No warnings; errors still show");
  renderCommand->add_flag("-v,--verbose", render.verbose, "Say what was drawn, how large and how fast");
  renderCommand->allow_extras();

  PaperOptions papers;
  papers.action = "list";
  CLI::App* papersCommand = app.add_subcommand("papers", "Show or change a driver's papers (default: list)");
  AddModuleOptions(papersCommand, &papers.module);
  papersCommand->require_subcommand(0, 1);
  papersCommand->allow_extras();
  CLI::App* list = papersCommand->add_subcommand("list", "Show the papers: number, name, size and margins");
  list->add_option("--file", papers.file, "This paper file instead of the driver's");
  AddModuleOptions(list, &papers.module);
  CLI::App* add = papersCommand->add_subcommand("add", "Add a paper");
  CLI::App* change = papersCommand->add_subcommand("change", "Change a paper");
  CLI::App* remove = papersCommand->add_subcommand("delete", "Delete a paper");
  CLI::App* reset = papersCommand->add_subcommand(
      "reset", "Put the standard papers back as they come (deleted ones return); your own papers stay");
  reset->add_flag("--all", papers.all, "Your own papers go too: the list becomes the standard one");
  change->add_option("paper", papers.which, "The paper, by number or name")->required();
  remove->add_option("paper", papers.which, "The paper, by number or name")->required();
  for (CLI::App* edit : {add, change}) {
    edit->add_option("--name", papers.name, "The paper's name");
    edit->add_option("--width", papers.width, "Width in millimetres");
    edit->add_option("--height", papers.height, "Height in millimetres");
    edit->add_option("--margins", papers.margins, "Margins top,bottom,left,right in millimetres");
  }
  add->add_option("--number", papers.number, "The paper's number (default: the first free from 650)");
  for (CLI::App* sub : {list, add, change, remove, reset}) {
    if (sub != list) AddModuleOptions(sub, &papers.module);
    sub->allow_extras();
  }

  ModuleOptions drivers;
  CLI::App* driversCommand = app.add_subcommand("drivers", "Show the drivers the module offers");
  AddModuleOptions(driversCommand, &drivers, false);
  driversCommand->allow_extras();

  PropertiesOptions properties;
  CLI::App* propertiesCommand = app.add_subcommand(
      "properties", "Open a driver's properties dialog; the settings chosen there are kept for later plots");
  AddModuleOptions(propertiesCommand, &properties.module);
  propertiesCommand->add_option("--script", properties.script,
                                "Play the user's actions from this script ('-': standard input) instead of showing "
                                "the dialog");
  propertiesCommand->add_flag("--report", properties.report, "Print what the scripted dialog showed");
  propertiesCommand->allow_extras();

  if (const std::optional<int> status = DescribeSelf(app, argc, argv)) return *status;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    Error(Sentence(app, e));
    const std::string command = ParsedCommand(app);
    Error("run 'vexplot " + (command.empty() ? std::string() : command + " ") + "--help' for " +
          (command.empty() ? "the commands and their options" : "what it takes"));
    return kUsage;
  }

  if (int status = Leftovers(app.remaining(), ""); status != kSuccess) return status;
  if (app.got_subcommand(plotCommand)) {
    if (int status = Leftovers(plotCommand->remaining(), "plot"); status != kSuccess) return status;
    StopOnSignals();
    plot.verbose = plot.verbose || verbose->count() > 0;
    return Plot(plot);
  }
  if (app.got_subcommand(renderCommand)) {
    if (int status = Leftovers(renderCommand->remaining(), "render"); status != kSuccess) return status;
    StopOnSignals();
    return Render(render);
  }
  if (app.got_subcommand(papersCommand)) {
    if (int status = Leftovers(papersCommand->remaining(), "papers"); status != kSuccess) return status;
    for (CLI::App* sub : {list, add, change, remove, reset}) {
      if (!papersCommand->got_subcommand(sub)) continue;
      if (int status = Leftovers(sub->remaining(), "papers " + sub->get_name()); status != kSuccess) return status;
      papers.action = sub->get_name();
    }
    return Papers(papers);
  }
  if (app.got_subcommand(driversCommand)) {
    if (int status = Leftovers(driversCommand->remaining(), "drivers"); status != kSuccess) return status;
    return Drivers(drivers);
  }
  if (app.got_subcommand(propertiesCommand)) {
    if (int status = Leftovers(propertiesCommand->remaining(), "properties"); status != kSuccess) return status;
    return Properties(properties);
  }
  Error("no command given; run 'vexplot --help' for the commands");
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  GuardStandardStreams();
  return FinishStandardOutput(Run(argc, argv));
}
