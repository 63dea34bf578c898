// Choosing the desktop backend: real windows on the user's display.
//
// The desktop backend lives in its own library, libvexuiqt.so (built with Qt 6
// Widgets), which this one loads only when asked, so the module, the
// framework and everything that runs dialogs from scripts never need Qt.
//
// Contracts:
// - DesktopAvailable answers whether dialogs can be shown to a user here:
//   a display that answers (DISPLAY, or WAYLAND_DISPLAY where Qt's Wayland
//   plugin is installed; QT_QPA_PLATFORM when it names a platform with
//   windows a user sees) and a desktop backend library that loads. When it
//   answers false, *whyNot (when given) holds one sentence for the user,
//   such as "no display: neither DISPLAY nor WAYLAND_DISPLAY is set". It
//   shows nothing and changes no state besides loading the library.
// - UseDesktopBackend does the same checks and then installs the desktop
//   backend as the current one (SetBackend), creating the toolkit's
//   application object once per process when the host has none. Call it on
//   the thread that will run the dialogs (the host's main thread), before
//   the first dialog. It answers false with the reason when the checks fail;
//   the current backend is then unchanged.
// - The backend stays installed, and alive, until the process ends.
#pragma once

#include <string>

#include "platform/win/WinTypes.h"

namespace ui {

// Where the desktop backend's library is, when it is beside this library
// (as in the build tree and in an installation); empty when it is not,
// and then only the dynamic linker's search could find it. Loads nothing.
VEX_EXPORT std::string DesktopLibraryPath();

VEX_EXPORT bool DesktopAvailable(std::string* whyNot = nullptr);
VEX_EXPORT bool UseDesktopBackend(std::string* whyNot = nullptr);

}  // namespace ui
