// Message boxes and the framework's own messages.
#include "platform/ui/MessageBox.h"

#include <cerrno>
#include <string>

#include "platform/ui/Session.h"
#include "platform/ui/Window.h"
#include "platform/win/Module.h"
#include "platform/win/WideText.h"

namespace ui {
namespace {

std::u16string& TheAppName() {
  static std::u16string name = win::Utf8ToUtf16(program_invocation_short_name);
  return name;
}

}  // namespace

std::u16string LoadResourceString(UINT id) {
  std::u16string text = win::LoadStringText(win::CurrentResourceModule(), id);
  if (!text.empty()) return text;
  switch (id) {
    case kMessageParseInteger: return u"Please enter an integer.";
    case kMessageParseNumber: return u"Please enter a number.";
    case kMessageParseUnsigned: return u"Please enter zero or a positive integer.";
    default: return {};
  }
}

void SetAppName(std::u16string_view name) { TheAppName() = name; }

std::u16string AppName() { return TheAppName(); }

int AfxMessageBox(std::u16string_view text, UINT type) {
  // A box without an icon of its own gets the warning sign, as the
  // framework's boxes always have.
  if ((type & MB_ICONMASK) == 0) type |= MB_ICONWARNING;
  const DialogSession* owner = ActiveDialog();
  const std::u16string body(text);
  const std::u16string caption = AppName();
  return ::MessageBoxW(owner ? owner->Handle() : nullptr, body.c_str(), caption.c_str(), type);
}

int AfxMessageBox(UINT id, UINT type) { return AfxMessageBox(LoadResourceString(id), type); }

}  // namespace ui
