// vexplot --version, and with -v where the pieces it runs on were found: the
// module it would load, our libraries as the dynamic linker chose them, and
// the desktop backend. A library picked from another folder than the
// installation's (an old copy, LD_LIBRARY_PATH) shows here by its path.
#include <link.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/Desktop.h"
#include "plot/ModuleSession.h"
#include "tools/vexplot/Commands.h"

#ifndef VEXPLOT_VERSION
#define VEXPLOT_VERSION "0"
#endif

namespace vexplot {
namespace {

namespace fs = std::filesystem;

// Our libraries all start with libvex (libvexplot, libVexDriver, libvexwin,
// ...); the system's own are not ours to report.
bool IsOurs(const char* path) {
  const std::string name = fs::path(path).filename().string();
  return name.size() > 6 && strncasecmp(name.c_str(), "libvex", 6) == 0;
}

std::vector<std::string> LoadedLibraries() {
  std::vector<std::string> paths;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name != nullptr && IsOurs(info->dlpi_name))
          static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        return 0;
      },
      &paths);
  return paths;
}

// Where a file really is: the dynamic linker's paths go through the
// program's folder ("bin/../lib/vexplot").
std::string Resolved(const std::string& path) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(path, ec);
  return ec ? path : real.string();
}

std::string Line(const char* what, const std::string& value) {
  std::string line = what;
  line.resize(17, ' ');
  return line + value + "\n";
}

}  // namespace

std::string VersionText(bool verbose) {
  std::string text = "vexplot " VEXPLOT_VERSION;
  if (!verbose) return text;
  text += "\n";
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  text += Line("program", ec ? "unknown" : self.string());
  try {
    text += Line("module", plot::FindModule(""));
  } catch (const plot::HostError& e) {
    text += Line("module", std::string("not found: ") + e.what());
  }
  const std::vector<std::string> libraries = LoadedLibraries();
  for (size_t i = 0; i < libraries.size(); ++i) text += Line(i == 0 ? "libraries" : "", Resolved(libraries[i]));
  const std::string desktop = ui::DesktopLibraryPath();
  text += Line("desktop backend", desktop.empty() ? "not installed beside the libraries" : Resolved(desktop));
  text.pop_back();  // the caller ends the text
  return text;
}

}  // namespace vexplot
