// vexplot: the host application.
//
// For now it shows the paper list the host library offers a driver; later
// commands load DEVU.vex and plot drawings through it. Everything it shows
// comes through the host library's own functions, as a driver sees it.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "driver/HostInterface.h"
#include "host/AppPaths.h"
#include "host/PaperFile.h"
#include "platform/win/Paths.h"
#include "platform/win/Profile.h"
#include "platform/win/WideText.h"

namespace {

constexpr char kUsage[] =
    "Usage: vexplot <command> [options]\n"
    "\n"
    "Commands:\n"
    "  papers list [--file PATH]   show the papers a driver offers: number, name,\n"
    "                              size and margins in millimetres. Without --file,\n"
    "                              the paper file of the first driver in eps.ini.\n"
    "  --help                      show this text\n"
    "\n"
    "Folders: VEXPLOT_APP_DIR (eps.ini; default ~/.config/vexplot) and\n"
    "VEXPLOT_DATA_DIR (paper files; default ~/.local/share/vexplot).\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "vexplot: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

// Tenths of a millimetre as millimetres with one decimal.
std::string Millimetres(int32_t tenths) {
  const int64_t v = tenths;
  const int64_t magnitude = v < 0 ? -v : v;
  return (v < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
}

// The paper file of the first driver section of eps.ini, as the module
// builds it: the data folder, a backslash, the section's "PaperFile".
std::u16string FirstDriverPaperFile() {
  const std::u16string ini = std::u16string(win::WideView(KorvGetAppFullPath())) + u"\\eps.ini";
  const int32_t size = HT_ListCloseDriver(nullptr, 0, ini.c_str());
  std::u16string section;
  if (size > 0) {
    std::u16string buffer(static_cast<size_t>(size), u'\0');
    HT_ListCloseDriver(buffer.data(), size, ini.c_str());
    const size_t first = buffer.find(u'\0');
    if (first != std::u16string::npos && first + 1 < buffer.size()) section = buffer.c_str() + first + 1;
  }
  std::u16string name;
  if (!section.empty()) {
    char16_t value[256] = {};
    GetPrivateProfileStringW(section.c_str(), u"PaperFile", u"", value, 256, ini.c_str());
    name = value;
  }
  if (name.empty()) name = vex::host::kDefaultPaperFileName;
  return std::u16string(win::WideView(KorvGetAppDataPath())) + u"\\" + name;
}

int ListPapers(const std::u16string& paperFile) {
  const int32_t count = HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, nullptr, nullptr, paperFile.c_str());
  std::vector<PaperSize> papers(static_cast<size_t>(count > 0 ? count : 0));
  if (count > 0) HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, papers.data(), nullptr, paperFile.c_str());

  const std::string shown = win::ToFsPath(paperFile).string();
  switch (vex::host::ReadPaperList(paperFile).state) {
    case vex::host::PaperFileState::Missing:
      std::printf("Paper file: %s (not written yet: the standard papers)\n", shown.c_str());
      break;
    case vex::host::PaperFileState::Failed:
      std::fprintf(stderr, "vexplot: cannot read the paper file %s\n", shown.c_str());
      return 1;
    case vex::host::PaperFileState::Read:
      std::printf("Paper file: %s\n", shown.c_str());
      break;
  }
  std::printf("%6s  %-24s %17s   %s\n", "Number", "Name", "Size (mm)", "Margins top, bottom, left, right (mm)");
  for (const PaperSize& p : papers) {
    const std::string name = win::Utf16ToUtf8(win::FixedWideView(p.name, 64));
    const std::string size = Millimetres(p.width) + " x " + Millimetres(p.height);
    std::printf("%6d  %-24s %17s   %s, %s, %s, %s\n", p.number, name.c_str(), size.c_str(),
                Millimetres(p.top).c_str(), Millimetres(p.bottom).c_str(), Millimetres(p.left).c_str(),
                Millimetres(p.right).c_str());
  }
  std::printf("%zu papers\n", papers.size());
  return 0;
}

int Papers(const std::vector<std::string_view>& args) {
  // "vexplot papers" alone lists as well.
  size_t i = 0;
  if (i < args.size() && args[i] == "list") ++i;
  else if (i < args.size() && args[i].substr(0, 2) != "--") return UsageError("unknown papers command: " + std::string(args[i]));
  std::u16string file;
  for (; i < args.size(); ++i) {
    if (args[i] == "--file" && i + 1 < args.size()) {
      file = win::Utf8ToUtf16(args[++i]);
    } else if (args[i].substr(0, 7) == "--file=") {
      file = win::Utf8ToUtf16(args[i].substr(7));
    } else {
      return UsageError("unexpected argument: " + std::string(args[i]));
    }
  }
  return ListPapers(file.empty() ? FirstDriverPaperFile() : file);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command given");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args[0] == "papers") return Papers({args.begin() + 1, args.end()});
  return UsageError("unknown command: " + std::string(args[0]));
}
