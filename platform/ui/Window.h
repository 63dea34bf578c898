// Window objects over window handles, in the manner of the dialog framework
// the module was written for.
//
// Contracts:
// - A CWnd refers to a window; it never owns one. Destroying a CWnd, or
//   Detach, leaves the window as it is, so a host's window wrapped as a
//   parent (Attach before the dialog, Detach after) is never destroyed or
//   changed. Dialog windows and their controls are made and destroyed by
//   CDialog::DoModal alone.
// - FromHandle answers the permanent object of a handle (the dialog, or a
//   control bound with DDX_Control or Attach) or else a temporary object of
//   the control's class (CButton, CEdit, CStatic, CComboBox,
//   CSpinButtonCtrl; CWnd for other handles). Temporaries belong to the
//   framework and are deleted when their window is destroyed or when the
//   outermost modal dialog ends: do not keep them across a DoModal.
// - Operations on a handle that names no live window of the framework (a
//   host's window, a stale handle, null) do nothing and answer 0 / empty.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/WinUser.h"

namespace ui {

class VEX_EXPORT CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  static CWnd* FromHandle(HWND handle);
  // Refers this object to a window; false when it already refers to one or
  // the window has a permanent object already.
  bool Attach(HWND handle);
  HWND Detach();
  HWND GetSafeHwnd() const { return m_hWnd; }

  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const;

  void SetWindowText(std::u16string_view text);
  std::u16string GetWindowText() const;
  void GetWindowText(std::u16string& text) const { text = GetWindowText(); }
  int GetWindowTextLength() const;
  void SetDlgItemText(int id, std::u16string_view text);
  std::u16string GetDlgItemText(int id) const;
  int GetDlgItemText(int id, std::u16string& text) const;

  // Answers whether the window was disabled before.
  bool EnableWindow(bool enable = true);
  bool IsWindowEnabled() const;
  // Answers the window that had the focus before, or null.
  CWnd* SetFocus();
  static CWnd* GetFocus();

  void CheckDlgButton(int id, int check);
  int IsDlgButtonChecked(int id) const;
  // Checks `check` and clears the other radio buttons with ids in [first, last].
  void CheckRadioButton(int first, int last, int check);
  int GetCheckedRadioButton(int first, int last) const;  // 0 when none

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

  bool SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  void GetWindowRect(RECT* rect) const;

  int MessageBox(const char16_t* text, const char16_t* caption = nullptr, UINT type = MB_OK) const;

  HWND m_hWnd = nullptr;
};

}  // namespace ui

// The window-manager functions the dialogs call, as Windows names them.
extern "C" {
VEX_EXPORT HWND GetDesktopWindow();
VEX_EXPORT BOOL GetCursorPos(POINT* point);
VEX_EXPORT BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
VEX_EXPORT BOOL GetWindowRect(HWND window, RECT* rect);
VEX_EXPORT BOOL IsWindow(HWND window);
VEX_EXPORT LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Shows a message box (null caption: "Error"); IDOK, or 0 when no user answered.
VEX_EXPORT int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type);
}
