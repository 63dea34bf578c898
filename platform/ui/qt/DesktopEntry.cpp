// What platform/ui/Desktop.cpp finds in this library once it has loaded it:
// whether Qt has a platform plugin, and the installation of the desktop
// backend with the process's application object.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <cerrno>
#include <memory>
#include <string>

#include "platform/ui/Backend.h"
#include "platform/ui/qt/QtBackend.h"

namespace {

// The application object (when the host had none) and the backend, for the
// rest of the process.
class Desktop {
 public:
  explicit Desktop(const char* platform) : m_name(program_invocation_short_name) {
    if (QCoreApplication::instance() == nullptr) {
      // The platform goes on the command line Qt reads, not into the
      // environment that the host's child processes inherit.
      m_argv[m_argc++] = m_name.data();
      if (platform != nullptr) {
        m_platform = platform;
        m_argv[m_argc++] = m_platformOption.data();
        m_argv[m_argc++] = m_platform.data();
      }
      // Qt 6 always scales by the screen's factor, and by default by its
      // exact fraction (1.25, 1.5); whole factors keep the style's one-pixel
      // bevels and lines sharp.
      QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
      m_application = std::make_unique<QApplication>(m_argc, m_argv);
    }
    m_backend = std::make_unique<ui::desktop::QtBackend>();
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  ui::Backend& Backend() { return *m_backend; }

 private:
  std::string m_name;
  std::string m_platformOption = "-platform";
  std::string m_platform;
  int m_argc = 0;
  char* m_argv[4] = {nullptr, nullptr, nullptr, nullptr};
  std::unique_ptr<QApplication> m_application;
  std::unique_ptr<ui::desktop::QtBackend> m_backend;
};

}  // namespace

extern "C" {

VEX_EXPORT int VexUiQtHasPlatformPlugin(const char* name) {
  if (name == nullptr) return 0;
  const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  const QString pattern = QStringLiteral("libq") + QString::fromUtf8(name) + QStringLiteral("*.so");
  return plugins.entryList({pattern}, QDir::Files).isEmpty() ? 0 : 1;
}

VEX_EXPORT int VexUiQtInstall(const char* platform) {
  try {
    // A host's own non-widget application object cannot show widgets.
    if (QCoreApplication::instance() != nullptr && qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
      return 0;
    // Never destroyed: at exit, Qt's own globals (made after this object)
    // are gone before any static of ours, and an application object that
    // outlives them crashes on its way out. The process's end frees it.
    static Desktop& desktop = *new Desktop(platform);
    ui::SetBackend(&desktop.Backend());
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
