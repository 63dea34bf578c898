// vexplot drivers, properties and render.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "driver/SettingsFile.h"
#include "host/Printable.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Scripted.h"
#include "platform/win/Paths.h"
#include "platform/win/WideText.h"
#include "plot/ModuleSession.h"
#include "plot/PlotRender.h"
#include "tools/vexplot/Commands.h"
#include "tools/vexplot/Outputs.h"
#include "tools/vexplot/Terminal.h"

namespace vexplot {
namespace {

namespace fs = std::filesystem;
using plot::HostError;

// Names and paths as shown: what a settings file says may hold anything.
std::string Shown(std::u16string_view text) { return host::Printable(win::Utf16ToUtf8(text)); }
std::string ShownPath(const fs::path& path) { return host::Printable(path.string()); }

plot::SessionOptions SessionFor(const ModuleOptions& options) {
  plot::SessionOptions session;
  session.modulePath = options.modulePath;
  return session;
}

}  // namespace

int Drivers(const ModuleOptions& options) {
  try {
    plot::ModuleSession session(SessionFor(options));
    const std::string ini = ShownPath(win::ToFsPath(SettingsFilePath(win::WideView(KorvGetAppFullPath()))));
    std::printf("Module: %s\nSettings file: %s\n", ShownPath(session.ModulePath()).c_str(), ini.c_str());
    bool first = true;
    for (HT_Driver* driver : session.Drivers()) {
      const plot::DriverInfo info = session.InfoFor(driver);
      const std::u16string name(win::WideView(driver->GetName()));
      const fs::path stored = plot::StoredSettingsPath(name);
      std::error_code ec;
      std::printf("\n%s%s\n", Shown(name).c_str(), first ? "  (the default)" : "");
      if (!info.section.empty()) std::printf("  section    [%s]\n", Shown(info.section).c_str());
      if (!info.paperFile.empty())
        std::printf("  papers     %s\n", ShownPath(win::ToFsPath(info.paperFile)).c_str());
      std::printf("  operators  %s\n", info.epsVersion == 1 ? "plain" : "compact");
      std::printf("  settings   %s\n", fs::exists(stored, ec) ? ShownPath(stored).c_str() : "the driver's defaults");
      first = false;
    }
    if (session.Drivers().empty()) {
      bool missing = false;
      const std::string why = plot::NoDriverReason(&missing);
      if (missing) {
        Error("no drivers: " + why);
        return kFailure;
      }
      std::printf("\nNo drivers: %s.\n", why.c_str());
    }
    return kSuccess;
  } catch (const HostError& e) {
    Error(e.what());
    return kFailure;
  }
}

int Properties(const PropertiesOptions& options) {
  // A script plays the user's actions; without one the dialog needs the
  // desktop, which is installed as the backend for the rest of the process.
  int status = kSuccess;
  std::unique_ptr<ui::ScriptedBackend> scripted = DialogBackend(options.script, "properties", &status);
  if (status != kSuccess) return status;
  try {
    plot::ModuleSession session(SessionFor(options.module));
    HT_Driver* driver = session.Choose(win::Utf8ToUtf16(options.module.driver));
    const std::u16string name(win::WideView(driver->GetName()));
    std::string warning;
    const DriverSettings before = plot::StartingSettings(driver, &warning);
    if (!warning.empty()) Warning(warning);
    plot::InstallSettings(driver, before);
    if (scripted) {
      ui::BackendScope scope(*scripted);
      driver->ShowProperties(nullptr);
    } else {
      driver->ShowProperties(nullptr);
    }
    if (scripted) {
      if (options.report)
        std::fputs(host::Printable(scripted->GetReport().Text(), std::string_view::npos, true).c_str(), stdout);
      if (scripted->Failed()) {
        Error((options.script == "-" ? std::string("standard input") : options.script) + ": " +
              scripted->GetReport().failure + "; the settings are kept as they were");
        return kFailure;
      }
    }
    const DriverSettings after = plot::CurrentSettings(driver);
    if (std::memcmp(&before, &after, sizeof before) == 0) {
      std::printf("The settings of \"%s\" are unchanged.\n", Shown(name).c_str());
      return kSuccess;
    }
    plot::StoreSettings(name, after);
    std::printf("Stored the settings of \"%s\" in %s\n", Shown(name).c_str(),
                ShownPath(plot::StoredSettingsPath(name)).c_str());
    return kSuccess;
  } catch (const HostError& e) {
    Error(e.what());
    return kFailure;
  }
}

int Render(const RenderOptions& options) {
  for (const std::string* path : {&options.input, &options.output}) {
    if (const std::string why = TooLong(*path, path == &options.input); !why.empty()) {
      Error(*path + ": " + why);
      return kFailure;
    }
  }
  std::error_code ec;
  if (options.input != "-" && !fs::is_regular_file(options.input, ec)) {
    Error(options.input + (fs::exists(options.input, ec) ? ": not a file" : ": no such file"));
    return kFailure;
  }
  if (const int checked = CheckOutput(options.output, kRenderFormat, options.force); checked != kSuccess)
    return checked;
  try {
    plot::ModuleSession session(SessionFor(options.module));
    HT_Driver* driver = session.Choose(win::Utf8ToUtf16(options.module.driver));
    plot::RenderRequest request;
    if (!ResolvePage(driver, options.page, &request.page, &request.changes)) return kUsage;
    request.input = options.input;
    request.output = options.output;
    request.fit = options.page.fit;
    request.keepExisting = !options.force;
    request.emfPlus = options.page.emfPlus != "off";
    request.dpi = options.resolution.value_or(96);
    request.lowerToFit = !options.resolution;
    request.partial = options.partial;
    request.warning = [&](const std::string& text) {
      if (!options.quiet) Warning(text);
    };
    BatchBackend backend;
    backend.SetFile(options.input);
    ui::BackendScope scope(backend);
    const auto start = std::chrono::steady_clock::now();
    const plot::RenderedPage page = plot::RenderToPng(driver, request);
    if (options.verbose) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%s -> %s: %d x %d pixels in %.2f s\n", options.input.c_str(), options.output.c_str(), page.width,
                  page.height, seconds);
    }
    return kSuccess;
  } catch (const HostError& e) {
    Error(e.what());
    return kFailure;
  }
}

}  // namespace vexplot
