// Choosing the desktop backend: is there a display a user sees, and does the
// desktop backend's library load. The library is loaded from beside this one
// (the build tree and an installation keep all libraries in one folder), else
// by the dynamic linker's search; it is never unloaded.
#include "platform/ui/Desktop.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/win/Paths.h"

namespace ui {
namespace {

constexpr char kLibraryName[] = "libvexuiqt.so";

// What libvexuiqt.so offers (platform/ui/qt/DesktopEntry.cpp).
using HasPlatformPlugin = int (*)(const char* name);
using Install = int (*)(const char* platform);

struct Library {
  void* handle = nullptr;
  HasPlatformPlugin hasPlugin = nullptr;
  Install install = nullptr;
  std::string error;
};

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

const Library& TheLibrary() {
  static const Library library = [] {
    Library loaded;
    std::string path = DesktopLibraryPath();
    if (path.empty()) path = kLibraryName;
    loaded.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (loaded.handle == nullptr) {
      const char* why = dlerror();
      loaded.error = std::string("the desktop backend (") + kLibraryName + ") does not load: " + (why ? why : "?");
      return loaded;
    }
    loaded.hasPlugin = reinterpret_cast<HasPlatformPlugin>(dlsym(loaded.handle, "VexUiQtHasPlatformPlugin"));
    loaded.install = reinterpret_cast<Install>(dlsym(loaded.handle, "VexUiQtInstall"));
    if (loaded.hasPlugin == nullptr || loaded.install == nullptr)
      loaded.error = std::string("the desktop backend (") + kLibraryName + ") lacks its entry points";
    return loaded;
  }();
  return library;
}

// Whether something listens on a local stream socket; an abstract name
// starts with '@'.
bool SocketAnswers(std::string_view name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.empty() || name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.data(), name.size());
  if (name.front() == '@') address.sun_path[0] = '\0';
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  close(fd);
  return answered;
}

// An X display of this machine ("[unix]:N[.S]") answers when its server's
// socket does; a display elsewhere is taken on trust, as no network is
// probed here.
bool XDisplayAnswers(std::string_view display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view host = display.substr(0, colon);
  std::string_view number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return false;
  if (!host.empty() && host != "unix") return true;
  const std::string socket = "/tmp/.X11-unix/X" + std::string(number);
  return SocketAnswers("@" + socket) || SocketAnswers(socket);
}

bool WaylandAnswers(std::string_view display) {
  if (display.empty()) display = "wayland-0";
  if (display.front() == '/') return SocketAnswers(display);
  const std::string_view runtime = Env("XDG_RUNTIME_DIR");
  return !runtime.empty() && SocketAnswers(std::string(runtime) + "/" + std::string(display));
}

// The platform to start the toolkit on ("" leaves it to Qt and
// QT_QPA_PLATFORM), or an error.
bool ChoosePlatform(std::string& platform, std::string& why) {
  std::string_view requested = Env("QT_QPA_PLATFORM");
  requested = requested.substr(0, requested.find_first_of(":;"));
  const std::string_view display = Env("DISPLAY");
  const std::string_view wayland = Env("WAYLAND_DISPLAY");
  platform.clear();
  if (requested == "offscreen" || requested == "minimal" || requested == "minimalegl") {
    why = "QT_QPA_PLATFORM=" + std::string(requested) + " shows no windows that a user could see";
    return false;
  }
  if (requested.substr(0, 7) == "wayland") {
    if (WaylandAnswers(wayland)) return true;
    why = "no display: the Wayland display " + std::string(wayland.empty() ? "wayland-0" : wayland) +
          " does not answer";
    return false;
  }
  if (!requested.empty() && requested != "xcb") return true;  // a platform of the user's choice
  if (!display.empty()) {
    if (!XDisplayAnswers(display)) {
      why = "no display: the X display " + std::string(display) + " does not answer";
      return false;
    }
    // Qt 6 tries Wayland first wherever a Wayland session shows, and warns
    // on the user's terminal when it cannot; X answers, so X it is unless
    // Wayland would work.
    if (requested.empty() && (!wayland.empty() || Env("XDG_SESSION_TYPE") == "wayland")) {
      const Library& library = TheLibrary();
      const bool waylandWorks = WaylandAnswers(wayland) && library.error.empty() && library.hasPlugin("wayland") != 0;
      if (!waylandWorks) platform = "xcb";
    }
    return true;
  }
  if (requested.empty() && !wayland.empty()) {
    if (!WaylandAnswers(wayland)) {
      why = "no display: the Wayland display " + std::string(wayland) + " does not answer";
      return false;
    }
    // Without X, Qt needs its Wayland plugin.
    const Library& library = TheLibrary();
    if (!library.error.empty()) {
      why = library.error;
      return false;
    }
    if (library.hasPlugin("wayland") == 0) {
      why = "no display: only Wayland is running and Qt's Wayland plugin (qt6-wayland) is not installed";
      return false;
    }
    platform = "wayland";
    return true;
  }
  why = requested.empty() ? "no display: neither DISPLAY nor WAYLAND_DISPLAY is set" : "no display: DISPLAY is not set";
  return false;
}

bool Check(std::string& platform, std::string* whyNot) {
  std::string why;
  if (!ChoosePlatform(platform, why)) {
    if (whyNot != nullptr) *whyNot = why;
    return false;
  }
  const Library& library = TheLibrary();
  if (!library.error.empty()) {
    if (whyNot != nullptr) *whyNot = library.error;
    return false;
  }
  return true;
}

}  // namespace

std::string DesktopLibraryPath() {
  return win::LibraryBeside(reinterpret_cast<const void*>(&DesktopAvailable), kLibraryName);
}

bool DesktopAvailable(std::string* whyNot) {
  std::string platform;
  return Check(platform, whyNot);
}

bool UseDesktopBackend(std::string* whyNot) {
  std::string platform;
  if (!Check(platform, whyNot)) return false;
  if (TheLibrary().install(platform.empty() ? nullptr : platform.c_str()) == 0) {
    if (whyNot != nullptr) *whyNot = "the desktop backend could not start";
    return false;
  }
  return true;
}

}  // namespace ui
