// A driver's settings record as the host exchanges and keeps it.
//
// Exchange: the record travels between host and driver as a whole, in
// global memory blocks (driver slots 4 SetDevMode, 5 GetDevMode and 10
// GetDefaultDevMode). The default block belongs to the driver and is only
// read here; the host's own blocks are allocated and freed here.
//
// Keeping: a record the user changed in the properties dialog is stored per
// driver in the data folder, settings/<driver name>.devmode, as hexadecimal
// text (1244 bytes), and restored at the next run. A stored file that cannot
// be read back as a record is reported and ignored, and is moved aside
// (".damaged") rather than written over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "driver/DriverSettings.h"
#include "driver/HostInterface.h"
#include "plot/ModuleSession.h"

namespace plot {

// The driver's default record (slot 10). Throws HostError when it has none.
VEX_EXPORT DriverSettings DefaultSettings(HT_Driver* driver);
// The driver's current record (slot 5). Throws HostError when refused.
VEX_EXPORT DriverSettings CurrentSettings(HT_Driver* driver);
// Hands the driver a record (slot 4). Throws HostError when refused.
VEX_EXPORT void InstallSettings(HT_Driver* driver, const DriverSettings& settings);

VEX_EXPORT std::filesystem::path StoredSettingsPath(std::u16string_view driverName);
// The stored record, or none when there is none or it is damaged (then
// `warning` says why).
VEX_EXPORT std::optional<DriverSettings> LoadStoredSettings(std::u16string_view driverName, std::string* warning);
// Stores the record; throws HostError naming the file when it cannot.
VEX_EXPORT void StoreSettings(std::u16string_view driverName, const DriverSettings& settings);

// The text form of a stored record, and back (none when it is not one).
VEX_EXPORT std::string FormatStoredSettings(std::u16string_view driverName, const DriverSettings& settings);
VEX_EXPORT std::optional<DriverSettings> ParseStoredSettings(std::string_view text, std::string* why);

// Changes a plot asks for, on top of the stored or default record. They
// hold for that plot only and are never stored.
struct SettingsChanges {
  std::optional<int16_t> paperNumber;
  std::optional<int16_t> orientation;  // DMORIENT_PORTRAIT or DMORIENT_LANDSCAPE
  std::optional<int16_t> dpi;          // both resolutions
  std::optional<uint32_t> background;  // 0x00BBGGRR, 0xFFFFFFFF none
};
VEX_EXPORT void ApplyChanges(DriverSettings& settings, const SettingsChanges& changes);

// The record a plot starts from: the stored one if any (a warning for a
// damaged one goes to `warning`), else the driver's default.
VEX_EXPORT DriverSettings StartingSettings(HT_Driver* driver, std::string* warning);

}  // namespace plot
