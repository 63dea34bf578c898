// Choosing the desktop backend (platform/ui/Desktop.h) from the
// environment a host runs in: which displays count, what the user is told
// when none does, and the library's own entry point.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Backend.h"
#include "platform/ui/Desktop.h"
#include "tests/fixtures/TempDir.h"

namespace {

// A socket that listens where a display server would, for as long as it
// lives; an abstract name starts with '@'.
class Listener {
 public:
  explicit Listener(const std::string& name) {
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name.front() == '@') address.sun_path[0] = '\0';
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    EXPECT_EQ(bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length), 0) << name;
    EXPECT_EQ(listen(m_fd, 4), 0);
  }
  ~Listener() { close(m_fd); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

 private:
  int m_fd = -1;
};

struct Environment {
  const char* platform = "";
  const char* display = "";
  const char* wayland = "";
};

// Sets the display variables (empty: unset) for the object's lifetime.
class DisplayEnvironment {
 public:
  DisplayEnvironment(const Environment& e, const std::string& runtimeDir)
      : m_platform("QT_QPA_PLATFORM", e.platform),
        m_display("DISPLAY", e.display),
        m_wayland("WAYLAND_DISPLAY", e.wayland),
        m_runtime("XDG_RUNTIME_DIR", runtimeDir) {}

 private:
  fixtures::ScopedEnv m_platform, m_display, m_wayland, m_runtime;
};

std::string Choice(const Environment& environment, const std::string& runtimeDir = "/nonexistent") {
  DisplayEnvironment scope(environment, runtimeDir);
  std::string why;
  return ui::DesktopAvailable(&why) ? "available" : why;
}

// A display number that nothing listens on, and its X socket's abstract
// name. Abstract names are the machine's, not the process's: the number is
// this process's own, as the cases run in parallel processes (and other
// builds' tests may run beside them) and one binds the socket that another
// expects nobody to answer.
const std::string kFreeNumber = std::to_string(1000 + getpid() % 50000);
const std::string kFreeDisplayName = ":" + kFreeNumber;
const char* const kFreeDisplay = kFreeDisplayName.c_str();
const std::string kFreeSocket = "@/tmp/.X11-unix/X" + kFreeNumber;

TEST(DesktopChoice, WithoutADisplayTheUserIsToldWhy) {
  const struct {
    Environment environment;
    std::string why;
  } cases[] = {
      {{"", "", ""}, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {{"xcb", "", ""}, "no display: DISPLAY is not set"},
      {{"offscreen", ":0", ""}, "QT_QPA_PLATFORM=offscreen shows no windows that a user could see"},
      {{"minimal:enable_fonts", ":0", ""}, "QT_QPA_PLATFORM=minimal shows no windows that a user could see"},
      {{"", kFreeDisplay, ""}, "no display: the X display " + kFreeDisplayName + " does not answer"},
      {{"", "nonsense", ""}, "no display: the X display nonsense does not answer"},
      {{"", "", "wayland-93"}, "no display: the Wayland display wayland-93 does not answer"},
      {{"wayland", "", ""}, "no display: the Wayland display wayland-0 does not answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.environment.platform) + " / " + c.environment.display + " / " + c.environment.wayland);
    EXPECT_EQ(Choice(c.environment), c.why);
  }
}

TEST(DesktopChoice, ADisplayThatAnswersIsTaken) {
  const Listener x(kFreeSocket);
  EXPECT_EQ(Choice({"", kFreeDisplay, ""}), "available");
  EXPECT_EQ(Choice({"", ("unix" + kFreeDisplayName + ".0").c_str(), ""}), "available");
  EXPECT_EQ(Choice({"xcb", kFreeDisplay, "wayland-93"}), "available");
  // A display on another machine, or a platform of the user's choosing,
  // is taken on trust.
  EXPECT_EQ(Choice({"", "drafting-room:5", ""}), "available");
  EXPECT_EQ(Choice({"vnc", "", ""}), "available");
}

TEST(DesktopChoice, WaylandAloneNeedsQtsWaylandPlugin) {
  const fixtures::TempDir runtime;
  const Listener wayland((runtime.Path() / "wayland-93").string());
  // Debian's qt6-wayland puts its plugins beside the others.
  bool plugin = false;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms", error))
    plugin = plugin || entry.path().filename().string().starts_with("libqwayland");
  EXPECT_EQ(Choice({"wayland", "", "wayland-93"}, runtime.Path().string()), "available");
  EXPECT_EQ(Choice({"", "", "wayland-93"}, runtime.Path().string()),
            plugin ? "available"
                   : "no display: only Wayland is running and Qt's Wayland plugin (qt6-wayland) is not installed");
}

TEST(DesktopChoice, UnavailableLeavesTheBackendAlone) {
  const ui::Backend* before = &ui::CurrentBackend();
  DisplayEnvironment none({}, "/nonexistent");
  std::string why;
  EXPECT_FALSE(ui::UseDesktopBackend(&why));
  EXPECT_EQ(why, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
  EXPECT_EQ(&ui::CurrentBackend(), before);
}

// The entry point that UseDesktopBackend calls once its checks pass, here
// on the offscreen platform, which those checks refuse to a user.
TEST(DesktopChoice, TheLibraryInstallsOneBackendForTheProcess) {
  const fixtures::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  const std::string path = std::string(VEX_BINARY_DIR) + "/bin/libvexuiqt.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Install = int (*)(const char*);
  const auto install = reinterpret_cast<Install>(dlsym(library, "VexUiQtInstall"));
  ASSERT_NE(install, nullptr);
  const ui::Backend* fallback = &ui::CurrentBackend();
  ASSERT_EQ(install(nullptr), 1);
  ui::Backend* desktop = &ui::CurrentBackend();
  EXPECT_NE(desktop, fallback);
  const RECT screen = desktop->DesktopRect();
  EXPECT_GT(screen.right - screen.left, 0);
  EXPECT_GT(screen.bottom - screen.top, 0);
  const SIZE units = desktop->DialogBaseUnits(ui::DialogTemplate{});
  EXPECT_EQ(units.cx, 6);
  EXPECT_EQ(units.cy, 13);
  // Again: the same backend, the same application.
  ASSERT_EQ(install(nullptr), 1);
  EXPECT_EQ(&ui::CurrentBackend(), desktop);
  ui::SetBackend(nullptr);
}

}  // namespace
