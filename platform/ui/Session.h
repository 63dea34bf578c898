// A running dialog as its backend sees it: the dialog window and its
// controls, with the state a user sees (texts, enabled and checked states,
// list entries and selections, edit selections, up-down ranges, focus,
// placement), the program's operations on that state, and the user's
// actions.
//
// The state lives here, in the framework, not in a backend: a backend shows
// it (Backend::Changed tells it what changed) and hands the user's actions
// to the User* operations, which change the state as the control would and
// send the dialog the notifications that Windows sends for that action. So
// every backend delivers the same notifications in the same order.
//
// Programmatic changes send only what Windows sends for them: setting an
// edit's text sends EN_CHANGE; selecting a list entry, checking a button or
// moving an up-down sends nothing. While the dialog exchanges data
// (CDialog::UpdateData) no notification reaches it at all.
//
// Everything runs on the one UI thread; nothing here is locked.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Template.h"

namespace ui {

class Backend;
class CDialog;
class DialogSession;

enum class Change : uint8_t {
  Text,           // caption, edit text, the shown text of a combo box
  Enabled,
  Check,
  Items,          // list entries added, removed or changed
  Selection,      // list selection
  EditSelection,  // selected characters of an edit, or scrolling to them
  Range,          // up-down range, position or buddy
  Focus,
  Placement,      // the dialog moved, was resized or shown
  Ended,          // EndDialog: the backend leaves its modal loop
};

struct ListItem {
  std::u16string text;
  DWORD_PTR data = 0;
};

class VEX_EXPORT Control {
 public:
  Control(DialogSession& dialog, const ControlTemplate& source, HWND handle);
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  HWND Handle() const { return m_handle; }
  int Id() const { return m_id; }
  ControlKind Kind() const { return m_kind; }
  DWORD Style() const { return m_style; }
  // Dialog units, after an aligned up-down control took its place.
  const DialogRect& Rect() const { return m_rect; }
  DialogSession& Dialog() const { return *m_dialog; }

  bool IsDefaultButton() const;
  bool IsDropDownList() const;  // a combo box without an edit field
  bool HasEditField() const;    // edits and CBS_DROPDOWN combo boxes
  bool IsDigitsOnly() const;
  bool IsAutomaticRadio() const;
  bool CanTakeFocus() const;  // what a click or a tab can focus

  // The shown text: caption, edit text, a combo box's edit text, or the
  // selected entry of a drop-down list (empty when none is selected).
  const std::u16string& Text() const;
  bool Enabled() const { return m_enabled; }
  int Check() const { return m_check; }
  const std::vector<ListItem>& Items() const { return m_items; }
  int Selection() const { return m_selection; }  // CB_ERR when none
  // Selected characters of an edit, as UTF-16 indexes [start, end).
  int SelectionStart() const { return m_selStart; }
  int SelectionEnd() const { return m_selEnd; }
  std::u16string SelectedText() const;
  bool CaretScrolledIntoView() const { return m_scrolled; }
  int RangeMin() const { return m_rangeMin; }
  int RangeMax() const { return m_rangeMax; }
  int Position() const { return m_position; }
  Control* Buddy() const { return m_buddy; }

  // The program's operations, with the results of the Windows messages.
  void SetText(std::u16string_view text);  // EN_CHANGE for an edit
  void SetEnabled(bool enabled);
  void SetCheck(int check);
  int AddString(std::u16string_view text);                // index, sorted under CBS_SORT
  int InsertString(int index, std::u16string_view text);  // -1: at the end
  int DeleteString(int index);                            // entries left, or CB_ERR
  void ResetContent();
  int SetCurSel(int index);  // the index, or CB_ERR (and no selection)
  int GetLBText(int index, std::u16string& text) const;  // length, or CB_ERR
  int SetItemData(int index, DWORD_PTR data);             // CB_ERR for a bad index
  DWORD_PTR GetItemData(int index) const;                 // CB_ERR for a bad index
  // The first entry after `start` (wrapping round, -1: from the top) whose
  // whole text equals `text` ignoring case; CB_ERR when none does.
  int FindStringExact(int start, std::u16string_view text) const;
  // Selects [start, end); start 0 and end -1 select everything, start -1
  // removes the selection. Scrolls the caret into view unless told not to.
  void SetSel(int start, int end, bool noScroll = false);
  void ScrollCaret();
  void SetRange(int minimum, int maximum);
  int SetPosition(int position);  // the previous position
  void SetBuddy(Control* buddy);
  // The Windows messages these controls answer (WM_SETTEXT, BM_*, EM_*,
  // CB_*, UDM_*); 0 for any other.
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  friend class DialogSession;
  void Changed(Change what);
  int ClampPosition(int position) const;

  DialogSession* m_dialog;
  HWND m_handle;
  int m_id;
  ControlKind m_kind;
  DWORD m_style;
  DialogRect m_rect;
  std::u16string m_text;
  bool m_enabled;
  int m_check = BST_UNCHECKED;
  std::vector<ListItem> m_items;
  int m_selection = CB_ERR;
  int m_selStart = 0;
  int m_selEnd = 0;
  bool m_scrolled = false;
  int m_rangeMin = 100;  // the Windows default: 100 down to 0
  int m_rangeMax = 0;
  int m_position = 0;
  Control* m_buddy = nullptr;
};

class VEX_EXPORT DialogSession {
 public:
  DialogSession(CDialog& owner, const DialogTemplate& source, HWND parent, Backend& backend);
  ~DialogSession();
  DialogSession(const DialogSession&) = delete;
  DialogSession& operator=(const DialogSession&) = delete;

  const DialogTemplate& Template() const { return *m_template; }
  HWND Handle() const { return m_handle; }
  HWND Parent() const { return m_parent; }
  CDialog& Owner() const { return *m_owner; }
  Backend& GetBackend() const { return *m_backend; }
  const std::u16string& Caption() const { return m_caption; }
  void SetCaption(std::u16string_view caption);

  const std::vector<std::unique_ptr<Control>>& Controls() const { return m_controls; }
  Control* Find(int id) const;  // the first control of that id, or null
  Control* FindHandle(HWND handle) const;

  Control* Focus() const { return m_focus; }
  // Moves the focus; with selectAll an edit gets its whole text selected,
  // as when the user tabs into it.
  void SetFocus(Control* control, bool selectAll = false);
  // The first control that takes the focus, as the dialog manager chooses
  // after OnInitDialog answered nonzero.
  void SetInitialFocus();

  // Screen pixels; the size follows the template through the backend's
  // dialog base units.
  RECT Placement() const;
  SIZE BaseUnits() const { return m_baseUnits; }
  void Place(int x, int y, int cx, int cy, UINT flags);
  bool Visible() const { return m_visible; }
  void Show() { m_visible = true; }

  bool Ended() const { return m_ended; }
  INT_PTR Result() const { return m_result; }
  void End(INT_PTR result);

  // The user's actions. The std::string ones answer empty on success and
  // otherwise say why a user could not do that (no such control, disabled,
  // not that kind); nothing changes then.
  std::string UserType(Control& control, std::u16string_view text);
  std::string UserSelect(Control& control, int index);
  std::string UserClick(Control& control);
  std::string UserStep(Control& control, int delta);
  std::string UserFocus(Control& control);
  // Tab: the focus moves to the next control in template order that has
  // WS_TABSTOP, is enabled and takes the focus (an edit gets its text
  // selected); wraps round.
  void UserTab();
  // Enter: presses the focused push button or else the default button;
  // false when that button is disabled (nothing happens).
  bool UserEnter();
  // Escape or the close box: IDCANCEL; false when a Cancel button exists
  // and is disabled (nothing happens).
  bool UserClose();

  // Delivery of notifications to the dialog (dropped while locked out).
  void Command(int id, UINT code, HWND from);
  LRESULT Notify(NMHDR& header);
  void LockNotifications() { ++m_lockout; }
  void UnlockNotifications() { --m_lockout; }

  // The backend hears of every change of the dialog (control null) or of
  // one of its controls.
  void Changed(const Control* control, Change what);

 private:
  friend class Control;  // BM_CLICK clicks as the user does
  std::string Refuse(const Control& control, const char* why) const;
  void ClickButton(Control& control);

  CDialog* m_owner;
  const DialogTemplate* m_template;
  Backend* m_backend;
  HWND m_handle;
  HWND m_parent;
  std::u16string m_caption;
  std::vector<std::unique_ptr<Control>> m_controls;
  Control* m_focus = nullptr;
  SIZE m_baseUnits{};
  POINT m_origin{};
  SIZE m_size{};
  bool m_visible = false;
  bool m_ended = false;
  INT_PTR m_result = -1;
  int m_lockout = 0;
};

// The modal dialogs now running, innermost last.
VEX_EXPORT const std::vector<DialogSession*>& RunningDialogs();
// The innermost running dialog, or null.
VEX_EXPORT DialogSession* ActiveDialog();

// Window handles of the framework: the desktop, and the dialog or control a
// handle names (null for foreign or stale handles).
VEX_EXPORT HWND DesktopHandle();
VEX_EXPORT DialogSession* DialogOfHandle(HWND handle);
VEX_EXPORT Control* ControlOfHandle(HWND handle);

}  // namespace ui
