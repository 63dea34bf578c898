// A loaded driver module and the drivers it offers, as the host plot library
// holds them: DEVU.vex opened with dlopen, the load request (IT_Driver 2)
// with the host's driver list, and at the end one unload request (IT_Driver
// 3) for every driver the module handed over, before the module leaves the
// process.
//
// Contracts:
// - The session owns the drivers from the load request on; callers borrow
//   them and must detach every device (PlotDevice) before the session ends.
// - Drivers come in the order the module handed them over, which is the
//   order of the driver sections in eps.ini; DriverInfo gives, for each, what
//   the host's settings file says about it (section, paper file, EPSVER).
// - Failures (no module file, no entry point, a refused load request) throw
//   HostError with a message that names the file and the reason.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/HostInterface.h"

namespace plot {

class VEX_EXPORT HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the host's settings file says about one driver section.
struct DriverInfo {
  std::u16string section;
  std::u16string name;       // key "Name", as the driver will report it
  std::u16string paperFile;  // the path the module builds from key "PaperFile"
  int32_t epsVersion = 0;    // key "EPSVER" as the module reads it
};

// The sections of the settings file that are drivers, in file order.
VEX_EXPORT std::vector<DriverInfo> ReadDriverInfo();

// Why the settings file names no driver: it holds no driver section, it
// cannot be read, or (settingsMissing) there is none because its folder
// cannot be made or written.
VEX_EXPORT std::string NoDriverReason(bool* settingsMissing);

// Where the module is: the given path, or DEVU.vex beside the running
// program (the build tree), else in the installation's library folder
// relative to the program (../lib/vexplot). Throws HostError when none
// exists.
VEX_EXPORT std::string FindModule(const std::string& explicitPath);

struct SessionOptions {
  std::string modulePath;  // empty: FindModule("")
  // The operator style for this run (the drivers' "EPSVER": 1 plain, 0
  // compact). The module reads it from eps.ini when it creates its drivers;
  // the session then lets it read a private copy of the settings file with
  // EPSVER set in every driver section. The user's file is not changed.
  std::optional<int32_t> epsVersion;
  // Told what the user should know of the settings file but that does not
  // stop the session: a file that is not what it seems (UTF-16 text, CR-only
  // line ends, a FIFO), two driver sections that give one name. Unset: on
  // stderr as vexplot's warnings.
  std::function<void(const std::string&)> warning;
};

class VEX_EXPORT ModuleSession final : public HostDriverList {
 public:
  explicit ModuleSession(const SessionOptions& options);
  ~ModuleSession();
  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;

  const std::string& ModulePath() const { return m_path; }
  std::span<HT_Driver* const> Drivers() const { return m_drivers; }
  // The driver whose name is `name` (the first of equal names), or whose
  // section of the settings file is `name` in brackets ("[EPS2]") or, when
  // no driver has that name, `name` itself (sections ignore case); the
  // first driver for an empty name. Throws HostError naming the drivers
  // there are with their sections.
  HT_Driver* Choose(std::u16string_view name) const;
  // The settings-file facts for a driver of this session (by load order).
  DriverInfo InfoFor(const HT_Driver* driver) const;

  // HostDriverList slots.
  void AddDriver(HT_Driver* driver) override;
  void DriverGone(HT_Driver* driver) override;

 private:
  void Load(const SessionOptions& options);
  void CheckSettingsFile(const SessionOptions& options);
  void Unload();

  std::string m_path;
  void* m_handle = nullptr;
  int32_t (*m_entry)(int32_t, void*) = nullptr;
  std::vector<HT_Driver*> m_drivers;
  std::unordered_map<const HT_Driver*, size_t> m_loadOrder;  // place among the drivers handed over, for m_info
  std::vector<DriverInfo> m_info;
};

}  // namespace plot
