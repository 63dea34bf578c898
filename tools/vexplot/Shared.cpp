#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/ui/Desktop.h"
#include "platform/win/WideText.h"
#include "tools/vexplot/Commands.h"
#include "tools/vexplot/Papers.h"

namespace vexplot {
namespace {

namespace fs = std::filesystem;

struct NamedColour {
  const char* name;
  uint32_t colour;  // 0x00BBGGRR
};

constexpr NamedColour kColours[] = {
    {"white", 0x00FFFFFF},  {"black", 0x00000000},   {"red", 0x000000FF},     {"green", 0x0000FF00},
    {"blue", 0x00FF0000},   {"yellow", 0x0000FFFF},  {"cyan", 0x00FFFF00},    {"magenta", 0x00FF00FF},
    {"grey", 0x00808080},   {"gray", 0x00808080},    {"lightgrey", 0x00D3D3D3}, {"lightgray", 0x00D3D3D3},
    {"ivory", 0x00F0FFFF},  {"cream", 0x00D0FDFF},   {"lightblue", 0x00E6D8AD},
};

}  // namespace

const char kColourNames[] =
    "white, none (no background), black, red, green, blue, yellow, cyan, magenta, grey, lightgrey, ivory, "
    "cream, lightblue, or #RRGGBB";

std::optional<uint32_t> ParseColour(const std::string& input) {
  std::string text;
  for (char c : input) text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (text == "none") return 0xFFFFFFFFu;
  for (const NamedColour& c : kColours)
    if (text == c.name) return c.colour;
  if (text.size() == 7 && text[0] == '#' &&
      std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    const auto rgb = static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
    // #RRGGBB to 0x00BBGGRR
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  }
  return std::nullopt;
}

std::string TooLong(const std::string& path, bool lastName) {
  if (path.size() >= PATH_MAX)
    return "the path is " + std::to_string(path.size()) + " bytes long, more than the " + std::to_string(PATH_MAX - 1) +
           " a path may have";
  // Each name against the limit of the folder it is in (or would be).
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const size_t length = end - start;
    if (end == path.size() && !lastName) break;
    std::string folder = start == 0 ? "." : path.substr(0, start);
    long limit = -1;
    while (limit < 0 && !folder.empty()) {
      errno = 0;
      limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
      if (limit < 0) folder = folder == "/" || folder == "." ? std::string() : fs::path(folder).parent_path().string();
    }
    if (limit < 0) limit = NAME_MAX;
    if (length > static_cast<size_t>(limit))
      return "the name \"" + path.substr(start, 24) + "...\" in it is " + std::to_string(length) +
             " bytes long, more than the " + std::to_string(limit) + " its folder allows";
    start = end + 1;
  }
  return {};
}

std::unique_ptr<ui::ScriptedBackend> DialogBackend(const std::string& script, const std::string& what, int* status) {
  if (script.empty()) {
    std::string why;
    if (ui::UseDesktopBackend(&why)) {
      *status = kSuccess;
      return nullptr;
    }
    Error(what + ": the dialog cannot be shown: " + why +
          ". Give a script of the user's actions with --script FILE to run it without a display.");
    *status = kFailure;
    return nullptr;
  }
  ui::ScriptParseResult parsed;
  if (script == "-") {
    std::string text;
    char chunk[4096];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, stdin)) text.append(chunk, n);
    if (std::ferror(stdin)) parsed.error = "standard input: cannot read the script";
    else parsed = ui::ParseScript(text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text);
    if (!parsed.error.empty() && parsed.error.rfind("standard input", 0) != 0)
      parsed.error = "standard input: " + parsed.error;
  } else {
    // Its messages name the file already.
    parsed = ui::ReadScriptFile(script);
  }
  if (!parsed.error.empty()) {
    Error(parsed.error);
    *status = kUsage;
    return nullptr;
  }
  *status = kSuccess;
  return std::make_unique<ui::ScriptedBackend>(parsed.actions);
}

bool ResolvePage(HT_Driver* driver, const PageOptions& page, plot::PageKind* kind, plot::SettingsChanges* changes) {
  if (page.landscape && page.portrait) {
    Error("--landscape and --portrait contradict each other");
    return false;
  }
  // The options that only a paper has choose a paper page.
  const char* paperOption = !page.paper.empty() ? "--paper"
                            : page.landscape    ? "--landscape"
                            : page.portrait     ? "--portrait"
                            : page.fit          ? "--fit"
                                                : nullptr;
  if (page.page.empty()) {
    *kind = paperOption ? plot::PageKind::kPaper : plot::PageKind::kDrawing;
  } else if (page.page == "paper") {
    *kind = plot::PageKind::kPaper;
  } else if (page.page == "drawing" || page.page == "ink") {
    *kind = page.page == "ink" ? plot::PageKind::kInk : plot::PageKind::kDrawing;
    if (paperOption) {
      Error(std::string(paperOption) + " is for a paper page; the page of --page " + page.page +
            " is the drawing's own (leave out one of them)");
      return false;
    }
  } else {
    Error("--page " + page.page + ": drawing (the picture frame), ink (what the drawing marks) or paper");
    return false;
  }
  if (page.landscape) changes->orientation = DMORIENT_LANDSCAPE;
  if (page.portrait) changes->orientation = DMORIENT_PORTRAIT;
  if (page.dpi) {
    // The properties dialog's range.
    if (*page.dpi < 10 || *page.dpi > 5000) {
      Error("--dpi " + std::to_string(*page.dpi) + ": a resolution from 10 to 5000 dots per inch, please");
      return false;
    }
    changes->dpi = static_cast<int16_t>(*page.dpi);
  }
  if (!page.background.empty()) {
    const std::optional<uint32_t> colour = ParseColour(page.background);
    if (!colour) {
      Error("--background " + page.background + ": not a colour; use " + kColourNames);
      return false;
    }
    changes->background = *colour;
  }
  if (!page.paper.empty()) {
    const std::vector<PaperSize> papers = DriverPapers(driver);
    const PaperSize* found = FindPaper(papers, page.paper);
    if (!found) {
      Error("--paper " + page.paper + ": the driver has no such paper; `vexplot papers` lists them");
      return false;
    }
    if (found->number < INT16_MIN || found->number > INT16_MAX) {
      Error("--paper " + page.paper + ": paper number " + std::to_string(found->number) +
            " does not fit the settings record");
      return false;
    }
    changes->paperNumber = static_cast<int16_t>(found->number);
  }
  return true;
}

}  // namespace vexplot
