// The host's folders and its default settings, for the host's own programs.
// The module reaches the same folders through KorvGetAppFullPath and
// KorvGetAppDataPath (driver/HostInterface.h); the names of the files in
// them are the module's (driver/SettingsFile.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/win/WinTypes.h"

namespace host {

// The eps.ini a new installation gets: the base section and one driver.
inline constexpr std::string_view kDefaultSettings =
    "; vexplot settings. [EPSBase] holds the shared options; every other\n"
    "; section is one driver that the EPS module offers.\n"
    "[EPSBase]\n"
    "EPSSaveNotHint=0\n"
    "\n"
    "[EPS]\n"
    "Name=KORV EPS 1.0\n"
    "PaperFile=papers.txt\n"
    "EPSVER=0\n"
    "EPSSaveNotHint=0\n";

// The application folder (UTF-8, no final separator), created with a default
// eps.ini when missing.
VEX_EXPORT std::string AppFolder();
// The application data folder, created when missing.
VEX_EXPORT std::string DataFolder();

}  // namespace host
