// The one interface between the dialog framework and what shows dialogs to
// a user: the scripted backend (tests, batch commands) or a desktop one.
// Dialog code never sees a backend; it runs the same over any of them.
//
// Contracts:
// - RunModal shows the session's dialog and hands the user's actions to the
//   session's User* operations until the session has ended (Changed with
//   Change::Ended tells it when). It must return once the session has
//   ended, and must end the session itself (End(-1)) when no user is left
//   to act; it never returns with the session still running.
// - Changed reports every change of state, whether the program or the user
//   made it; a backend that mirrors state into widgets updates them here.
//   It must not call back into the dialog. Changes arrive from the moment
//   the controls exist, so also during OnInitDialog, before RunModal.
// - MessageBox answers IDOK when the user closed the box, 0 when no user
//   could answer. ChooseFile answers the path the user chose (as typed or
//   picked, before the framework completes it) or nothing for Cancel.
// - A backend outlives every dialog that it runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Session.h"
#include "platform/win/Language.h"

namespace ui {

struct MessageBoxRequest {
  HWND owner = nullptr;
  std::u16string caption;
  std::u16string text;
  UINT type = MB_OK;  // MB_OK with an optional MB_ICON* bit
  win::Language language = win::Language::English;  // of the OK button
};

struct FileFilter {
  std::u16string description;
  std::u16string pattern;  // "*.eps"; several separated by ';'
};

struct FileDialogRequest {
  bool save = true;
  HWND owner = nullptr;
  std::u16string title;             // empty: the platform's own
  std::u16string defaultExtension;  // as the caller gave it
  std::u16string fileName;          // proposed name
  std::u16string initialFolder;     // empty: the current folder
  DWORD flags = 0;                  // OFN_*
  std::vector<FileFilter> filters;
  win::Language language = win::Language::English;
};

class VEX_EXPORT Backend {
 public:
  virtual ~Backend();
  virtual void RunModal(DialogSession& session) = 0;
  virtual void Changed(DialogSession& session, const Control* control, Change what);
  virtual int MessageBox(const MessageBoxRequest& request) = 0;
  virtual std::optional<std::u16string> ChooseFile(const FileDialogRequest& request) = 0;
  // Mouse pointer, screen pixels.
  virtual POINT CursorPos() = 0;
  virtual RECT DesktopRect() = 0;
  // Pixels per 4 horizontal and per 8 vertical dialog units of a template.
  virtual SIZE DialogBaseUnits(const DialogTemplate& source);
};

// The backend that dialogs run on. Until one is installed, a scripted
// backend without actions: every dialog ends at once with -1, and its
// report says so.
VEX_EXPORT Backend& CurrentBackend();
VEX_EXPORT void SetBackend(Backend* backend);  // null: back to the default

// Installs a backend for the guard's lifetime.
class BackendScope {
 public:
  explicit BackendScope(Backend& backend) : m_previous(&CurrentBackend()) { SetBackend(&backend); }
  ~BackendScope() { SetBackend(m_previous); }
  BackendScope(const BackendScope&) = delete;
  BackendScope& operator=(const BackendScope&) = delete;

 private:
  Backend* m_previous;
};

// The label of the OK button in a language.
VEX_EXPORT const char16_t* OkButtonText(win::Language language);

}  // namespace ui
