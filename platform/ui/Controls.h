// Control objects: thin views of a control window, bound to a dialog's
// control with DDX_Control or handed out by GetDlgItem / FromHandle. They
// hold nothing but the handle; the state is the control's own (Session.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/Window.h"

namespace ui {

class VEX_EXPORT CStatic : public CWnd {
 public:
  ~CStatic() override;
};

class VEX_EXPORT CButton : public CWnd {
 public:
  ~CButton() override;
  int GetCheck() const;  // BST_*
  void SetCheck(int check);
};

class VEX_EXPORT CEdit : public CWnd {
 public:
  ~CEdit() override;
  // (0, -1) selects everything; start -1 removes the selection.
  void SetSel(int start, int end, bool noScroll = false);
  void GetSel(int& start, int& end) const;
  void ScrollCaret();
};

class VEX_EXPORT CComboBox : public CWnd {
 public:
  ~CComboBox() override;
  int AddString(std::u16string_view text);
  int InsertString(int index, std::u16string_view text);
  int DeleteString(int index);  // entries left, or CB_ERR
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;     // CB_ERR when none
  int SetCurSel(int index);  // CB_ERR for no or a bad index
  DWORD_PTR GetItemData(int index) const;
  int SetItemData(int index, DWORD_PTR data);
  int GetLBText(int index, std::u16string& text) const;
  int GetLBTextLen(int index) const;
  // Whole-string match ignoring case, after `start` (-1: from the top),
  // wrapping round; CB_ERR when not found.
  int FindStringExact(int start, std::u16string_view text) const;
};

class VEX_EXPORT CSpinButtonCtrl : public CWnd {
 public:
  ~CSpinButtonCtrl() override;
  void SetRange(short lower, short upper);
  void SetRange32(int lower, int upper);
  void GetRange(int& lower, int& upper) const;
  DWORD GetRange() const;  // MAKELONG(upper, lower), as UDM_GETRANGE
  int SetPos(int position);
  int GetPos() const;
  CWnd* GetBuddy() const;
  CWnd* SetBuddy(CWnd* buddy);
};

}  // namespace ui
