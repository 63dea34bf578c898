// Output file selection and overwrite confirmation: the output-file callback
// names the file (from the host, from the device, or chosen by the user in a
// save dialog with an overwrite warning), opens the host's stream on it and
// starts the page.
#include "postscript/OutputFile.h"

#include <string>

#include "dialogs/ParentWindow.h"
#include "dialogs/SaveAs.h"
#include "driver/Boundary.h"
#include "driver/EPSDriver.h"
#include "driver/Messages.h"
#include "driver/SettingsFile.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Window.h"
#include "platform/win/Module.h"
#include "platform/win/Paths.h"
#include "platform/win/Profile.h"
#include "platform/win/WideText.h"
#include "postscript/Callbacks.h"
#include "postscript/OutputContext.h"

bool IsFileRequest(std::u16string_view outputName) { return win::EqualNoCase(outputName, u"FILE:"); }

std::u16string OutputPathForName(std::u16string_view outputName) {
  std::u16string path(outputName);
  std::u16string_view tail = outputName.size() > 4 ? outputName.substr(outputName.size() - 4) : outputName;
  if (!win::EqualNoCase(tail, u".eps")) path += u".eps";
  return path;
}

std::u16string DefaultPlotFileName(std::u16string_view documentName) {
  std::u16string_view name = documentName;
  if (size_t slash = name.rfind(u'\\'); slash != std::u16string_view::npos) name = name.substr(slash + 1);
  size_t dot = name.rfind(u'.');
  name = dot == std::u16string_view::npos ? std::u16string_view() : name.substr(0, dot);
  std::u16string result(name.empty() ? std::u16string_view(u"Drawing1") : name);
  return result + u".eps";
}

namespace {

// Asks the user for the output file; false when a dialog was cancelled.
bool ChooseFileWithUser(CEPSDriver& driver, OutputContext& context, std::u16string_view documentName);

}  // namespace

HostStream* EpsOpenStream(HostDevice* device) {
  return Guarded<HostStream*>(nullptr, [&]() -> HostStream* {
    OutputContext* context = PartsOf(device).context;
    if (context == nullptr || context->stream == nullptr) return nullptr;
    if (context->stream->Open(context->outputPath.c_str(), context->drawingName.c_str()) == 0) return nullptr;
    return context->stream;
  });
}

int32_t EpsStartOutput(HostDevice* device, const HostDocument* document, HostStream* stream) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    const DeviceParts parts = PartsOf(device);
    CEPSDriver* driver = parts.driver;
    OutputContext* context = parts.context;
    if (context == nullptr || driver == nullptr) return 0;
    context->stream = stream;

    std::u16string_view outputName = win::WideView(document != nullptr ? document->outputName : nullptr);
    std::u16string_view documentName = win::WideView(document != nullptr ? document->documentName : nullptr);
    if (outputName.empty()) {
      context->outputPath = win::WideView(device->outputName);
    } else if (IsFileRequest(outputName)) {
      context->outputPath = outputName;
      if (!ChooseFileWithUser(*driver, *context, documentName)) return 0;
    } else {
      context->outputPath = OutputPathForName(outputName);
    }
    context->drawingName = documentName;

    DeviceCallback* table = device->callbacks;
    if (table == nullptr) return 0;
    if (table[callback::kNothing] != nullptr) {
      reinterpret_cast<callback::Context>(table[callback::kNothing])(device);
    }
    if (table[callback::kOpenStream] == nullptr ||
        reinterpret_cast<callback::OpenStream>(table[callback::kOpenStream])(device) == nullptr) {
      return 0;
    }
    device->outputFlag = 1;
    if (table[callback::kStartPage] != nullptr) {
      reinterpret_cast<callback::Page>(table[callback::kStartPage])(&driver->m_device);
    }
    return 1;
  });
}

namespace {

bool ChooseFileWithUser(CEPSDriver& driver, OutputContext& context, std::u16string_view documentName) {
  // Template 4012 and its language come from this module.
  win::ResourceScope resources(ModuleResourceHandle());
  dialogs::ParentWindow parent(context.ownerWindow != nullptr ? context.ownerWindow : GetDesktopWindow());

  // Only OFN_HIDEREADONLY: the dialog itself must not ask about overwriting,
  // the confirmation below does.
  std::u16string fileName = DefaultPlotFileName(documentName);
  std::u16string filter(kPlotFileFilter);
  std::u16string extension(kPlotFileExtension);
  ui::CFileDialog save(false, extension.c_str(), fileName.c_str(), OFN_HIDEREADONLY, filter.c_str(),
                       parent.Get());
  if (save.DoModal() != IDOK) return false;
  context.outputPath = save.GetPathName();

  if (driver.m_saveNotHint == 0 && win::PathExists(context.outputPath)) {
    CDlgSaveAs confirm(parent.Get());
    confirm.m_dontWarn = driver.m_saveNotHint;
    if (confirm.DoModal() != IDOK) return false;
    driver.m_saveNotHint = confirm.m_dontWarn;
    const std::u16string settingsFile = SettingsFilePath(win::WideView(KorvGetAppFullPath()));
    WritePrivateProfileStringW(u"EPSBase", u"EPSSaveNotHint", confirm.m_dontWarn != 0 ? u"1" : u"0",
                               settingsFile.c_str());
  }
  return true;
}

}  // namespace
