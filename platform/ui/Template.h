// Dialog templates as data: what a resource script says of a dialog and its
// controls, in the template's own order. That order is the order of
// creation and of tabbing, and an up-down control with UDS_AUTOBUDDY takes
// the control just before it as its buddy.
//
// Contract: a template and everything it points to is static data that
// outlives every dialog made from it (module resources live as long as the
// module; FindDialogTemplate hands out `const ui::DialogTemplate*`).
#pragma once

#include <cstdint>
#include <span>

#include "platform/ui/WinUser.h"
#include "platform/win/Language.h"

namespace ui {

// What a control is; its Windows style bits say how it behaves within that.
enum class ControlKind : uint8_t {
  PushButton,   // BS_PUSHBUTTON or BS_DEFPUSHBUTTON
  CheckBox,     // BS_AUTOCHECKBOX, BS_CHECKBOX, BS_3STATE, BS_AUTO3STATE
  RadioButton,  // BS_AUTORADIOBUTTON or BS_RADIOBUTTON
  GroupBox,     // BS_GROUPBOX
  Static,       // a label
  Edit,         // ES_NUMBER for digits only
  ComboBox,     // CBS_DROPDOWNLIST (no edit field) or CBS_DROPDOWN (with one)
  UpDown,       // UDS_* styles
};

// Position and size in dialog units: horizontally a quarter, vertically an
// eighth of the dialog font's average character cell.
struct DialogRect {
  int16_t x = 0;
  int16_t y = 0;
  int16_t cx = 0;
  int16_t cy = 0;
};

// Controls are visible children of their dialog (WS_CHILD | WS_VISIBLE go
// without saying); `style` holds the bits that make a difference.
struct ControlTemplate {
  int32_t id = IDC_STATIC;
  ControlKind kind = ControlKind::Static;
  DWORD style = 0;  // WS_*, BS_*, ES_*, SS_*, CBS_*, UDS_*
  DialogRect rect;
  const char16_t* caption = u"";  // never null
};

struct DialogTemplate {
  uint32_t id = 0;
  win::Language language = win::Language::English;
  DWORD style = 0;  // DS_*, WS_*
  DialogRect rect;  // x and y are where the dialog would stand; cx, cy its client size
  const char16_t* caption = u"";
  const char16_t* fontName = u"MS Shell Dlg";
  uint16_t fontPointSize = 8;
  std::span<const ControlTemplate> controls;
};

// The index of the up-down control's buddy in `controls`, or -1 when it has
// none (no UDS_AUTOBUDDY, or it stands first).
constexpr int AutoBuddyIndex(std::span<const ControlTemplate> controls, size_t upDownIndex) {
  if (upDownIndex == 0 || upDownIndex >= controls.size()) return -1;
  const ControlTemplate& upDown = controls[upDownIndex];
  if (upDown.kind != ControlKind::UpDown || (upDown.style & UDS_AUTOBUDDY) == 0) return -1;
  return static_cast<int>(upDownIndex) - 1;
}

}  // namespace ui
