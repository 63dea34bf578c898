// The installed backend, and what every backend shares.
#include "platform/ui/Backend.h"

#include "platform/ui/Scripted.h"

namespace ui {
namespace {

Backend*& Installed() {
  static Backend* installed = nullptr;
  return installed;
}

Backend& DefaultBackend() {
  static ScriptedBackend fallback;
  return fallback;
}

}  // namespace

Backend::~Backend() = default;

void Backend::Changed(DialogSession&, const Control*, Change) {}

SIZE Backend::DialogBaseUnits(const DialogTemplate&) {
  // The classic base units of an 8-point dialog font at 96 dpi.
  return SIZE{6, 13};
}

Backend& CurrentBackend() {
  Backend* installed = Installed();
  return installed ? *installed : DefaultBackend();
}

void SetBackend(Backend* backend) { Installed() = backend; }

const char16_t* OkButtonText(win::Language language) {
  switch (language) {
    case win::Language::ChineseTraditional:
    case win::Language::ChineseSimplified: return language == win::Language::ChineseTraditional ? u"確定" : u"确定";
    case win::Language::Japanese:
    case win::Language::English: break;
  }
  return u"OK";
}

}  // namespace ui
