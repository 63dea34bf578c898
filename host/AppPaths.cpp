// The application folder (settings: eps.ini) and the application data folder
// (the paper file).
//
// VEXPLOT_APP_DIR and VEXPLOT_DATA_DIR name them when set. Otherwise they
// follow the XDG base directories a Linux user expects: settings under
// $XDG_CONFIG_HOME/vexplot (~/.config/vexplot), data under
// $XDG_DATA_HOME/vexplot (~/.local/share/vexplot); a relative XDG value is
// ignored, as the XDG base-directory rules ask. Both folders are created on first use,
// and the application folder gets a default eps.ini when it has none, so a
// new installation loads one driver at once.
//
// The strings handed out are interned and never freed: a pointer stays valid
// not only until the next call, as the contract promises, but for the life
// of the process, whatever other threads ask meanwhile.
#include "host/AppPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "driver/Boundary.h"
#include "driver/SettingsFile.h"
#include "platform/win/Paths.h"
#include "platform/win/WideText.h"

namespace host {
namespace {
namespace fs = std::filesystem;

const char* NonEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

std::string HomeFolder() {
  if (const char* home = NonEmpty("HOME")) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) return entry->pw_dir;
  return ".";
}

std::string Folder(const char* overrideVariable, const char* xdgVariable, const char* xdgDefault) {
  if (const char* value = NonEmpty(overrideVariable)) return value;
  const char* xdg = NonEmpty(xdgVariable);
  const std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : HomeFolder() + "/" + xdgDefault;
  return base + "/vexplot";
}

// Without a final separator, as the module appends "\eps.ini" itself; the
// root stays "/".
std::string WithoutFinalSeparator(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

const char16_t* Intern(const std::string& path) {
  static std::mutex mutex;
  static std::set<std::u16string> strings;
  std::lock_guard lock(mutex);
  return strings.insert(win::BytesToUtf16(path)).first->c_str();
}

void EnsureFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(win::ToFsPath(win::BytesToUtf16(folder)), ec);
}

}  // namespace

std::string AppFolder() {
  const std::string folder = WithoutFinalSeparator(Folder("VEXPLOT_APP_DIR", "XDG_CONFIG_HOME", ".config"));
  EnsureFolder(folder);
  const fs::path settings = win::ToFsPath(win::BytesToUtf16(folder)) / kSettingsFileName;
  std::error_code ec;
  if (!fs::exists(settings, ec)) win::CreateFileAtomically(settings, kDefaultSettings);
  return folder;
}

std::string DataFolder() {
  const std::string folder = WithoutFinalSeparator(Folder("VEXPLOT_DATA_DIR", "XDG_DATA_HOME", ".local/share"));
  EnsureFolder(folder);
  return folder;
}

}  // namespace host

extern "C" {

const char16_t* KorvGetAppFullPath() {
  return Guarded<const char16_t*>(u"", [] { return host::Intern(host::AppFolder()); });
}

const char16_t* KorvGetAppDataPath() {
  return Guarded<const char16_t*>(u"", [] { return host::Intern(host::DataFolder()); });
}

}  // extern "C"
