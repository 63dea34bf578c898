// The desktop backend: the framework's dialogs, message boxes and file
// dialogs as Qt 6 widgets in the "Windows" style.
//
// Contracts (beyond Backend's):
// - Needs a QApplication, created before the backend on the thread that runs
//   the dialogs; the backend sets the application's style to "Windows".
// - Dialog units become pixels through fixed classic base units (6 × 13 per
//   4 × 8 dialog units: the 8-point dialog font at 96 dpi), whatever font a
//   language uses, so every language keeps the template's layout.
// - RunModal shows the dialog at the session's placement and runs a nested
//   event loop until the session ends; when the loop ends without that (the
//   application quits), it ends the session with -1.
// - MessageBox shows the text with the type's icon and one OK button in the
//   request's language; IDOK when the user closed it, 0 when the application
//   quit first.
// - ChooseFile shows Qt's own (non-native) file dialog with the request's
//   filters, each shown by its description, "*.*" matching every file; it
//   asks about overwriting only for OFN_OVERWRITEPROMPT, and answers the
//   absolute path of the file chosen or typed, without adding an extension.
// - A message box or a file dialog takes the keyboard as it shows, as a
//   dialog does.
// - WindowOf and WidgetOf give tests (and nothing else) the widgets of a
//   running dialog; null when it does not show.
#pragma once

#include <vector>

#include "platform/ui/Backend.h"

class QWidget;

namespace ui::desktop {

class DialogWindow;

class VEX_EXPORT QtBackend : public Backend {
 public:
  QtBackend();
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  void RunModal(DialogSession& session) override;
  void Changed(DialogSession& session, const Control* control, Change what) override;
  int MessageBox(const MessageBoxRequest& request) override;
  std::optional<std::u16string> ChooseFile(const FileDialogRequest& request) override;
  POINT CursorPos() override;
  RECT DesktopRect() override;
  SIZE DialogBaseUnits(const DialogTemplate& source) override;

  QWidget* WindowOf(const DialogSession& session) const;
  QWidget* WidgetOf(const Control& control) const;

 private:
  DialogWindow* Find(const DialogSession& session) const;
  // The window to own a box or a dialog: the dialog of that handle, else
  // the innermost showing one.
  QWidget* OwnerFor(HWND handle) const;

  std::vector<DialogWindow*> m_windows;  // showing, innermost last
};

}  // namespace ui::desktop
