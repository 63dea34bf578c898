#include "plot/ModuleSession.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "driver/SettingsFile.h"
#include "host/OutputFile.h"
#include "platform/win/Paths.h"
#include "platform/win/Profile.h"
#include "platform/win/WideText.h"

namespace plot {
namespace {
namespace fs = std::filesystem;

constexpr char kModuleFileName[] = "DEVU.vex";
constexpr int32_t kLoadRequest = 2;
constexpr int32_t kUnloadRequest = 3;

std::u16string SettingsFile() { return SettingsFilePath(win::WideView(KorvGetAppFullPath())); }

std::vector<std::u16string> DriverSections(const std::u16string& ini) {
  std::vector<std::u16string> sections;
  const int32_t size = HT_ListCloseDriver(nullptr, 0, ini.c_str());
  if (size <= 0) return sections;
  std::u16string buffer(static_cast<size_t>(size), u'\0');
  HT_ListCloseDriver(buffer.data(), size, ini.c_str());
  // The first string is the base section, which is no driver.
  size_t at = buffer.find(u'\0');
  while (at != std::u16string::npos && at + 1 < buffer.size() && buffer[at + 1] != u'\0') {
    const size_t end = buffer.find(u'\0', at + 1);
    sections.push_back(buffer.substr(at + 1, end - at - 1));
    at = end;
  }
  return sections;
}


std::string ProgramFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path().string();
}

// An environment variable set for a scope and put back as it was.
class EnvironmentOverride {
 public:
  EnvironmentOverride(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvironmentOverride() {
    if (m_old) ::setenv(m_name, m_old->c_str(), 1);
    else ::unsetenv(m_name);
  }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// A private application folder holding a copy of the user's eps.ini with
// EPSVER set in every driver section; removed with the object.
class ScratchSettings {
 public:
  explicit ScratchSettings(int32_t epsVersion) {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "vexplot-settings-XXXXXX").string();
    if (ec) pattern = "/tmp/vexplot-settings-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw HostError("cannot make a private settings folder in " + fs::path(pattern).parent_path().string() +
                      ": " + std::strerror(errno));
    m_folder = pattern;
    const std::u16string userIni = SettingsFile();
    std::string content;
    if (win::ReadFileContent(win::ToFsPath(userIni), content) == win::FileRead::Failed)
      throw HostError("cannot read the settings file " + win::ToFsPath(userIni).string());
    const fs::path copy = m_folder / kSettingsFileName;
    if (!win::WriteFileAtomically(copy, content)) throw HostError("cannot write " + copy.string());
    const std::u16string copyPath = win::BytesToUtf16(copy.string());
    const std::u16string value = win::Utf8ToUtf16(std::to_string(epsVersion));
    // One write for all sections: one a section would cost the square of
    // the file's size.
    std::vector<win::ProfileChange> changes;
    for (std::u16string& section : DriverSections(userIni)) changes.push_back({std::move(section), u"EPSVER", value});
    win::WriteProfileStrings(copyPath, changes);
  }
  ~ScratchSettings() {
    std::error_code ec;
    fs::remove_all(m_folder, ec);
  }
  ScratchSettings(const ScratchSettings&) = delete;
  ScratchSettings& operator=(const ScratchSettings&) = delete;

  std::string Folder() const { return m_folder.string(); }

 private:
  fs::path m_folder;
};

}  // namespace

std::vector<DriverInfo> ReadDriverInfo() {
  const std::u16string ini = SettingsFile();
  std::vector<DriverInfo> drivers;
  for (const std::u16string& section : DriverSections(ini)) {
    DriverInfo info;
    info.section = section;
    // As the module reads them when it creates the section's driver.
    info.name = ReadProfileString(section, u"Name", std::u16string(kDefaultDriverName), ini);
    info.paperFile = PaperFilePath(win::WideView(KorvGetAppDataPath()), ini, section);
    info.epsVersion = ProfileNumber(ReadProfileString(section, u"EPSVER", u"", ini));
    drivers.push_back(std::move(info));
  }
  return drivers;
}

std::string FindModule(const std::string& explicitPath) {
  std::error_code ec;
  if (!explicitPath.empty()) {
    if (!fs::is_regular_file(explicitPath, ec)) throw HostError(explicitPath + ": no such module file");
    return explicitPath;
  }
  const std::string folder = ProgramFolder();
  if (folder.empty()) throw HostError("cannot tell where the program is, to find DEVU.vex; name it with --module PATH");
  // Beside the program in the build tree; in an installation, in the
  // libraries' folder, relative to the program so that a prefix can move.
  const fs::path beside = fs::path(folder) / kModuleFileName;
  const fs::path installed = (fs::path(folder) / VEX_MODULE_FROM_PROGRAM / kModuleFileName).lexically_normal();
  for (const fs::path& candidate : {beside, installed})
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
  throw HostError("cannot find DEVU.vex beside " + folder + " nor in " + installed.parent_path().string() +
                  "; name it with --module PATH");
}

ModuleSession::ModuleSession(const SessionOptions& options) : m_path(FindModule(options.modulePath)) {
  m_handle = ::dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) {
    const char* why = ::dlerror();
    throw HostError("cannot load " + m_path + ": " + (why ? why : "unknown reason"));
  }
  m_entry = reinterpret_cast<int32_t (*)(int32_t, void*)>(::dlsym(m_handle, "IT_Driver"));
  if (m_entry == nullptr) {
    ::dlclose(m_handle);
    throw HostError(m_path + " is no driver module: it has no entry point IT_Driver");
  }
  try {
    Load(options);
  } catch (...) {
    Unload();
    throw;
  }
}

ModuleSession::~ModuleSession() { Unload(); }

void ModuleSession::CheckSettingsFile(const SessionOptions& options) {
  const auto warn = [&](const std::string& text) {
    if (options.warning) options.warning(text);
    else std::fprintf(stderr, "vexplot: warning: %s\n", text.c_str());
  };
  const std::u16string ini = SettingsFile();
  const std::string shown = win::ToFsPath(ini).string();
  const std::string problem = win::ProfileFileProblem(ini);
  if (!problem.empty()) warn("the settings file " + shown + " " + problem);
  // Names pick drivers: a second section of a name is never picked by it.
  std::unordered_map<std::u16string, size_t> first;
  for (size_t i = 0; i < m_info.size(); ++i) {
    const auto [it, isFirst] = first.try_emplace(m_info[i].name, i);
    if (isFirst) continue;
    const DriverInfo& earlier = m_info[it->second];
    const std::string a = win::Utf16ToUtf8(earlier.section), b = win::Utf16ToUtf8(m_info[i].section);
    warn(shown + ": sections [" + a + "] and [" + b + "] both name their driver \"" +
         win::Utf16ToUtf8(m_info[i].name) + "\"; --driver with that name picks [" + a + "], --driver \"[" + b +
         "]\" the other");
  }
}

void ModuleSession::Load(const SessionOptions& options) {
  m_info = ReadDriverInfo();
  CheckSettingsFile(options);
  int32_t result = 0;
  if (options.epsVersion) {
    // A signal meanwhile would leave the private folder behind; it waits
    // until the folder is gone, a moment later.
    host::DeferredSignals held;
    ScratchSettings scratch(*options.epsVersion);
    EnvironmentOverride folder("VEXPLOT_APP_DIR", scratch.Folder());
    result = m_entry(kLoadRequest, static_cast<HostDriverList*>(this));
  } else {
    result = m_entry(kLoadRequest, static_cast<HostDriverList*>(this));
  }
  if (result == 0) throw HostError(m_path + " refused the load request");
}

void ModuleSession::Unload() {
  if (m_entry) {
    while (!m_drivers.empty()) {
      // Still listed while the module ends it, so that its DriverGone finds
      // it at once at the end of the list.
      HT_Driver* driver = m_drivers.back();
      DriverReleasePair pair{this, driver};
      m_entry(kUnloadRequest, &pair);
      if (!m_drivers.empty() && m_drivers.back() == driver) DriverGone(driver);
    }
  }
  if (m_handle) ::dlclose(m_handle);
  m_handle = nullptr;
  m_entry = nullptr;
}

void ModuleSession::AddDriver(HT_Driver* driver) {
  if (!driver) return;
  m_loadOrder.try_emplace(driver, m_drivers.size());
  m_drivers.push_back(driver);
}

void ModuleSession::DriverGone(HT_Driver* driver) {
  // Drivers go last first (Unload), so the search from the end is short.
  const auto it = std::find(m_drivers.rbegin(), m_drivers.rend(), driver);
  if (it == m_drivers.rend()) return;
  m_drivers.erase(std::next(it).base());
  m_loadOrder.erase(driver);
}

std::string NoDriverReason(bool* settingsMissing) {
  const fs::path ini = win::ToFsPath(SettingsFile());
  const fs::path folder = ini.parent_path();
  std::error_code ec;
  if (settingsMissing) *settingsMissing = false;
  if (fs::exists(ini, ec)) {
    std::string content, why;
    if (win::ReadFileContent(ini, content, &why) == win::FileRead::Failed)
      return "the settings file " + ini.string() + " " + why;
    // A file that is not the text it seems shows no section to lookups.
    const std::string problem = win::ProfileFileProblem(SettingsFile());
    return "the settings file " + ini.string() + " has no driver section" + (problem.empty() ? "" : ": it " + problem);
  }
  // The host makes the folder and a default eps.ini on first use; here it
  // could not.
  if (settingsMissing) *settingsMissing = true;
  std::string why;
  fs::create_directories(folder, ec);
  if (ec) {
    why = "cannot be made (" + ec.message() + ")";
  } else if (!fs::is_directory(folder, ec)) {
    why = "is not a folder";
  } else if (::access(folder.c_str(), W_OK) != 0) {
    why = std::string("cannot be written (") + std::strerror(errno) + ")";
  } else {
    why = "holds no " + ini.filename().string() + ", and none could be written there";
  }
  return "the settings folder " + folder.string() + " " + why +
         ", so there is no settings file to name a driver; set VEXPLOT_APP_DIR to a folder that can be written";
}

HT_Driver* ModuleSession::Choose(std::u16string_view name) const {
  if (m_drivers.empty()) throw HostError("the module " + m_path + " offers no driver: " + NoDriverReason(nullptr));
  if (name.empty()) return m_drivers.front();
  // Two sections may give their drivers one name; a section is one driver.
  const bool bySection = name.size() >= 2 && name.front() == u'[' && name.back() == u']';
  const std::u16string_view section = bySection ? name.substr(1, name.size() - 2) : name;
  if (!bySection)
    for (HT_Driver* driver : m_drivers)
      if (win::WideView(driver->GetName()) == name) return driver;
  for (HT_Driver* driver : m_drivers)
    if (win::EqualNoCase(InfoFor(driver).section, section)) return driver;
  std::string known;
  for (HT_Driver* driver : m_drivers)
    known += (known.empty() ? "\"" : ", \"") + win::Utf16ToUtf8(win::WideView(driver->GetName())) + "\" [" +
             win::Utf16ToUtf8(InfoFor(driver).section) + "]";
  const std::string asked = win::Utf16ToUtf8(name);
  throw HostError((bySection ? "no driver section " + asked : "no driver named \"" + asked + "\"") +
                  "; the module offers " + known);
}

DriverInfo ModuleSession::InfoFor(const HT_Driver* driver) const {
  const auto it = m_loadOrder.find(driver);
  const std::u16string name(win::WideView(const_cast<HT_Driver*>(driver)->GetName()));
  if (it != m_loadOrder.end()) {
    const size_t index = it->second;
    if (index < m_info.size() && m_info[index].name == name) return m_info[index];
  }
  for (const DriverInfo& info : m_info)
    if (info.name == name) return info;
  DriverInfo info;
  info.name = name;
  return info;
}

}  // namespace plot
