// vexplot papers: the paper list a driver offers, and changes to it, as the
// host makes them: through the driver's paper slots (11 to list, 12 to add,
// 14 to change, 15 to delete), which call the host library's paper
// functions on the driver's own paper file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/PaperFile.h"
#include "host/Printable.h"
#include "platform/win/Paths.h"
#include "platform/win/WideText.h"
#include "plot/ModuleSession.h"
#include "tools/vexplot/Commands.h"
#include "tools/vexplot/Papers.h"

namespace vexplot {
namespace {

using plot::HostError;

constexpr size_t kNameChars = sizeof(PaperSize::name) / sizeof(char16_t);
// New papers take the margins of the standard ones.
constexpr int32_t kTop = 178, kBottom = 178, kLeft = 58, kRight = 58;
// The custom paper dialog numbers its papers from here.
constexpr int32_t kFirstCustomNumber = 650;

std::string Millimetres(int32_t tenths) {
  const int64_t v = tenths;
  const int64_t magnitude = v < 0 ? -v : v;
  return (v < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
}

// As shown: a name from a file may hold control characters.
std::string NameOf(const PaperSize& p) {
  return host::Printable(win::Utf16ToUtf8(win::FixedWideView(p.name, kNameChars)));
}

void Show(const std::vector<PaperSize>& papers) {
  std::printf("%6s  %-24s %17s   %s\n", "Number", "Name", "Size (mm)", "Margins top, bottom, left, right (mm)");
  for (const PaperSize& p : papers) {
    const std::string size = Millimetres(p.width) + " x " + Millimetres(p.height);
    std::printf("%6d  %-24s %17s   %s, %s, %s, %s\n", p.number, NameOf(p).c_str(), size.c_str(),
                Millimetres(p.top).c_str(), Millimetres(p.bottom).c_str(), Millimetres(p.left).c_str(),
                Millimetres(p.right).c_str());
  }
  std::printf("%zu papers\n", papers.size());
}

// Says which file a list comes from, and whether it exists; false when it
// exists and cannot be read.
bool ShowSource(const std::u16string& paperFile) {
  const std::string shown = host::Printable(win::ToFsPath(paperFile).string());
  const host::PaperList list = host::ReadPaperList(paperFile);
  switch (list.state) {
    case host::PaperFileState::Missing:
      std::printf("Paper file: %s (not written yet: the standard papers)\n", shown.c_str());
      return true;
    case host::PaperFileState::Failed:
      Error("the paper file " + shown + " " + (list.error.empty() ? "cannot be read" : list.error));
      return false;
    case host::PaperFileState::Read:
      std::printf("Paper file: %s\n", shown.c_str());
      return true;
  }
  return true;
}

int ListFile(const std::string& file) {
  const std::u16string path = win::BytesToUtf16(file);
  // A file named on purpose that is not there is a mistake, not a new
  // installation.
  if (host::ReadPaperList(path).state == host::PaperFileState::Missing) {
    Error("papers list --file " + file + ": no such file");
    return kFailure;
  }
  if (!ShowSource(path)) return kFailure;
  const int32_t count = HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, nullptr, nullptr, path.c_str());
  std::vector<PaperSize> papers(static_cast<size_t>(std::max(count, 0)));
  if (count > 0) {
    const int32_t got = HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, papers.data(), nullptr, path.c_str());
    papers.resize(static_cast<size_t>(std::clamp(got, 0, count)));
  }
  Show(papers);
  return kSuccess;
}

bool ToTenths(double mm, const char* what, int32_t* tenths) {
  if (!std::isfinite(mm) || mm < 0 || mm > 100000) {
    Error(std::string(what) + ": " + std::to_string(mm) + " mm is not a length a paper can have");
    return false;
  }
  *tenths = static_cast<int32_t>(std::lround(mm * 10));
  return true;
}

bool ApplyMargins(const std::string& text, PaperSize* paper) {
  double values[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = text.find(',', at);
    const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    try {
      size_t used = 0;
      values[i] = std::stod(part, &used);
      if (used != part.size()) throw std::invalid_argument(part);
    } catch (const std::exception&) {
      Error("--margins " + text + ": four lengths in millimetres, top,bottom,left,right");
      return false;
    }
    if ((i < 3) != (comma != std::string::npos)) {
      Error("--margins " + text + ": four lengths in millimetres, top,bottom,left,right");
      return false;
    }
    at = comma + 1;
  }
  return ToTenths(values[0], "--margins", &paper->top) && ToTenths(values[1], "--margins", &paper->bottom) &&
         ToTenths(values[2], "--margins", &paper->left) && ToTenths(values[3], "--margins", &paper->right);
}

// Fills in what the options give; false (reason said) when they make no paper.
bool Edit(const PaperOptions& options, PaperSize* paper) {
  if (options.name) {
    const std::u16string name = win::Utf8ToUtf16(*options.name);
    if (name.empty()) {
      Error("--name: a paper needs a name");
      return false;
    }
    if (name.size() >= kNameChars) {
      Error("--name: at most " + std::to_string(kNameChars - 1) + " characters, please");
      return false;
    }
    std::fill(std::begin(paper->name), std::end(paper->name), u'\0');
    std::copy(name.begin(), name.end(), paper->name);
  }
  if (options.width && !ToTenths(*options.width, "--width", &paper->width)) return false;
  if (options.height && !ToTenths(*options.height, "--height", &paper->height)) return false;
  if (options.margins && !ApplyMargins(*options.margins, paper)) return false;
  if (paper->width <= 0 || paper->height <= 0) {
    Error("a paper needs a width and a height above 0");
    return false;
  }
  if (paper->left + paper->right >= paper->width || paper->top + paper->bottom >= paper->height) {
    Error("the margins leave nothing of the paper to plot on");
    return false;
  }
  return true;
}

// Why a change the host functions refused was not made, as vexplot says it.
std::string WhyNot(const std::string& action, const std::string& shownFile, const PaperSize& paper) {
  const host::PaperChangeResult last = host::LastPaperChange();
  using host::PaperChange;
  switch (last.outcome) {
    case PaperChange::NumberTaken:
      return "papers " + action + ": paper number " + std::to_string(paper.number) + " exists already in " + shownFile;
    case PaperChange::NameTaken:
      return "papers " + action + ": a paper named \"" + NameOf(paper) + "\" exists already in " + shownFile;
    case PaperChange::NotFound:
      return "papers " + action + ": paper " + std::to_string(paper.number) + " is no longer in " + shownFile;
    case PaperChange::Unreadable:
    case PaperChange::Unwritable:
    case PaperChange::Busy:
      return "papers " + action + ": the paper file " + shownFile + " " + last.error;
    case PaperChange::Done:
    case PaperChange::Unchanged:
      break;
  }
  return "papers " + action + ": " + shownFile + " cannot be written";
}

int32_t NextFreeNumber(const std::vector<PaperSize>& papers) {
  int32_t number = kFirstCustomNumber;
  while (std::any_of(papers.begin(), papers.end(), [&](const PaperSize& p) { return p.number == number; })) ++number;
  return number;
}

bool Same(const PaperSize& a, const PaperSize& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The standard papers back as they come, in their order: deleted ones
// return, changed ones are as they were. The user's own papers (numbers the
// standard list does not have) follow them, unless `all`.
int ResetPapers(const std::u16string& paperFile, bool all) {
  const std::string shown = win::ToFsPath(paperFile).string();
  const host::PaperList list = host::ReadPaperList(paperFile);
  if (list.state == host::PaperFileState::Failed) {
    Error("papers reset: cannot read the paper file " + shown + "; it is left as it is");
    return kFailure;
  }
  const std::span<const PaperSize> standard = host::DefaultPapers();
  const auto isStandard = [&](const PaperSize& p) {
    return std::any_of(standard.begin(), standard.end(), [&](const PaperSize& q) { return q.number == p.number; });
  };
  std::vector<PaperSize> papers(standard.begin(), standard.end());
  size_t restored = 0, mine = 0;
  for (const PaperSize& q : standard)
    if (std::none_of(list.papers.begin(), list.papers.end(), [&](const PaperSize& p) { return Same(p, q); })) ++restored;
  for (const PaperSize& p : list.papers) {
    if (isStandard(p)) continue;
    ++mine;
    if (all) continue;
    if (const PaperSize* taken = FindPaper(papers, NameOf(p)))
      Warning("paper " + std::to_string(p.number) + " \"" + NameOf(p) + "\" has the name of the standard paper " +
              std::to_string(taken->number) + "; 'vexplot papers change " + std::to_string(p.number) +
              " --name ...' tells them apart");
    papers.push_back(p);
  }
  const std::string yours = std::to_string(mine) + (mine == 1 ? " paper" : " papers") + " of yours";
  if (restored == 0 && (!all || mine == 0)) {
    std::printf("The standard papers in %s are as they come already; %s %s\n", shown.c_str(), yours.c_str(),
                mine == 1 ? "is kept" : "are kept");
    return kSuccess;
  }
  if (HT_WritePaperFile(paperFile.c_str(), papers.data(), static_cast<int32_t>(papers.size())) == 0) {
    Error("papers reset: " + shown + " cannot be written");
    return kFailure;
  }
  const std::string changed = restored == 0   ? "none of them had changed"
                              : restored == 1 ? "1 of them had been changed or deleted"
                                              : std::to_string(restored) + " of them had been changed or deleted";
  std::printf("Put back the standard papers in %s (%s); %s %s\n", shown.c_str(), changed.c_str(), yours.c_str(),
              all ? (mine == 1 ? "is removed" : "are removed") : (mine == 1 ? "is kept" : "are kept"));
  return kSuccess;
}

}  // namespace

std::vector<PaperSize> DriverPapers(HT_Driver* driver) {
  DriverSettings settings = plot::CurrentSettings(driver);
  const int32_t count = driver->DeviceCapabilities(DC_PAPER_RECORDS, nullptr, &settings.devMode);
  std::vector<PaperSize> papers(static_cast<size_t>(std::max(count, 0)));
  if (count > 0) {
    const int32_t got = driver->DeviceCapabilities(DC_PAPER_RECORDS, papers.data(), &settings.devMode);
    papers.resize(static_cast<size_t>(std::clamp(got, 0, count)));
  }
  return papers;
}

const PaperSize* FindPaper(const std::vector<PaperSize>& papers, const std::string& which) {
  const bool number = !which.empty() && std::all_of(which.begin(), which.end(), [](char c) { return c >= '0' && c <= '9'; });
  for (const PaperSize& p : papers) {
    if (number ? std::to_string(p.number) == which
               : win::EqualNoCase(win::FixedWideView(p.name, kNameChars), win::Utf8ToUtf16(which)))
      return &p;
  }
  return nullptr;
}

int Papers(const PaperOptions& options) {
  if (options.action == "list" && !options.file.empty()) return ListFile(options.file);
  try {
    plot::SessionOptions sessionOptions;
    sessionOptions.modulePath = options.module.modulePath;
    plot::ModuleSession session(sessionOptions);
    HT_Driver* driver = session.Choose(win::Utf8ToUtf16(options.module.driver));
    const std::u16string paperFile = session.InfoFor(driver).paperFile;
    const std::string shownFile = host::Printable(win::ToFsPath(paperFile).string());
    std::vector<PaperSize> papers = DriverPapers(driver);
    DriverSettings settings = plot::CurrentSettings(driver);

    if (options.action == "reset") return ResetPapers(paperFile, options.all);
    if (options.action == "list") {
      if (!ShowSource(paperFile)) return kFailure;
      Show(papers);
      return kSuccess;
    }
    if (options.action == "add") {
      if (!options.name || !options.width || !options.height) {
        Error("papers add: give the new paper's --name, --width and --height");
        return kUsage;
      }
      PaperSize paper = host::MakePaper(0, u"", 0, 0, kTop, kBottom, kLeft, kRight);
      paper.number = options.number ? *options.number : NextFreeNumber(papers);
      if (paper.number < 1) {
        Error("--number: paper numbers start at 1");
        return kUsage;
      }
      if (!Edit(options, &paper)) return kUsage;
      if (FindPaper(papers, std::to_string(paper.number))) {
        Error("papers add: paper number " + std::to_string(paper.number) + " exists already in " + shownFile);
        return kFailure;
      }
      if (FindPaper(papers, *options.name)) {
        Error("papers add: a paper named \"" + *options.name + "\" exists already in " + shownFile);
        return kFailure;
      }
      int32_t result = 0;
      driver->CreatePaper(&paper, &result, &settings.devMode);
      // A number chosen here may be taken by another program meanwhile:
      // then the next free one, as the user gave none.
      for (int attempt = 0; result == 0 && !options.number && attempt < 100 &&
                            host::LastPaperChange().outcome == host::PaperChange::NumberTaken;
           ++attempt) {
        paper.number = NextFreeNumber(DriverPapers(driver));
        driver->CreatePaper(&paper, &result, &settings.devMode);
      }
      if (result == 0) {
        Error(WhyNot("add", shownFile, paper));
        return kFailure;
      }
      std::printf("Added paper %d \"%s\" to %s\n", paper.number, NameOf(paper).c_str(), shownFile.c_str());
      return kSuccess;
    }
    const PaperSize* found = FindPaper(papers, options.which);
    if (!found) {
      Error("papers " + options.action + ": no paper \"" + options.which + "\" in " + shownFile);
      return kFailure;
    }
    if (options.action == "change") {
      PaperSize paper = *found;
      if (!Edit(options, &paper)) return kUsage;
      if (options.name) {
        const PaperSize* same = FindPaper(papers, *options.name);
        if (same && same->number != paper.number) {
          Error("papers change: a paper named \"" + *options.name + "\" exists already in " + shownFile);
          return kFailure;
        }
      }
      int32_t result = 0;
      driver->ModifyPaper(&paper, &result, &settings.devMode);
      if (result == 0) {
        Error(WhyNot("change", shownFile, paper));
        return kFailure;
      }
      std::printf("Changed paper %d \"%s\" in %s\n", paper.number, NameOf(paper).c_str(), shownFile.c_str());
      return kSuccess;
    }
    // delete
    const int32_t number = found->number;
    const std::string name = NameOf(*found);
    if (driver->DeletePaper(number) == 0) {
      Error(WhyNot("delete", shownFile, *found));
      return kFailure;
    }
    std::printf("Deleted paper %d \"%s\" from %s\n", number, name.c_str(), shownFile.c_str());
    return kSuccess;
  } catch (const HostError& e) {
    Error(e.what());
    return kFailure;
  }
}

}  // namespace vexplot
