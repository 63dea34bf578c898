// Control objects: each operation is the control's own, looked up by handle.
#include "platform/ui/Controls.h"

#include "platform/ui/Session.h"

namespace ui {

CStatic::~CStatic() = default;
CButton::~CButton() = default;
CEdit::~CEdit() = default;
CComboBox::~CComboBox() = default;
CSpinButtonCtrl::~CSpinButtonCtrl() = default;

// The control is looked up from the handle on each call, so the object holds no state that could
// go stale. A handle that finds no control reads as unchecked, which a caller can't tell from a
// real unchecked button.
int CButton::GetCheck() const {
  const Control* control = ControlOfHandle(m_hWnd);
  return control ? control->Check() : BST_UNCHECKED;
}

void CButton::SetCheck(int check) {
  if (Control* control = ControlOfHandle(m_hWnd)) control->SetCheck(check);
}

void CEdit::SetSel(int start, int end, bool noScroll) {
  if (Control* control = ControlOfHandle(m_hWnd)) control->SetSel(start, end, noScroll);
}

// Both outputs are written even when no control is found, so callers may pass uninitialised
// variables; they then get 0 and 0.
void CEdit::GetSel(int& start, int& end) const {
  const Control* control = ControlOfHandle(m_hWnd);
  start = control ? control->SelectionStart() : 0;
  end = control ? control->SelectionEnd() : 0;
}

void CEdit::ScrollCaret() {
  if (Control* control = ControlOfHandle(m_hWnd)) control->ScrollCaret();
}

int CComboBox::AddString(std::u16string_view text) {
  Control* control = ControlOfHandle(m_hWnd);
  return control ? control->AddString(text) : CB_ERR;
}

int CComboBox::InsertString(int index, std::u16string_view text) {
  Control* control = ControlOfHandle(m_hWnd);
  return control ? control->InsertString(index, text) : CB_ERR;
}

int CComboBox::DeleteString(int index) {
  Control* control = ControlOfHandle(m_hWnd);
  return control ? control->DeleteString(index) : CB_ERR;
}

void CComboBox::ResetContent() {
  if (Control* control = ControlOfHandle(m_hWnd)) control->ResetContent();
}

// Without a control this answers 0 rather than CB_ERR, so a loop over the entries simply doesn't
// run.
int CComboBox::GetCount() const {
  const Control* control = ControlOfHandle(m_hWnd);
  return control ? static_cast<int>(control->Items().size()) : 0;
}

int CComboBox::GetCurSel() const {
  const Control* control = ControlOfHandle(m_hWnd);
  return control ? control->Selection() : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
  Control* control = ControlOfHandle(m_hWnd);
  return control ? control->SetCurSel(index) : CB_ERR;
}

// CB_ERR is -1. Widening it through the signed LRESULT first sets every bit of the DWORD_PTR, the
// value callers compare with. An entry whose own data is that same value looks like an error.
DWORD_PTR CComboBox::GetItemData(int index) const {
  const Control* control = ControlOfHandle(m_hWnd);
  return control ? control->GetItemData(index) : static_cast<DWORD_PTR>(static_cast<LRESULT>(CB_ERR));
}

int CComboBox::SetItemData(int index, DWORD_PTR data) {
  Control* control = ControlOfHandle(m_hWnd);
  return control ? control->SetItemData(index, data) : CB_ERR;
}

int CComboBox::GetLBText(int index, std::u16string& text) const {
  const Control* control = ControlOfHandle(m_hWnd);
  return control ? control->GetLBText(index, text) : CB_ERR;
}

// The length is whatever GetLBText returns after filling a scratch string, so its error result
// passes through here unchanged.
int CComboBox::GetLBTextLen(int index) const {
  std::u16string text;
  return GetLBText(index, text);
}

int CComboBox::FindStringExact(int start, std::u16string_view text) const {
  const Control* control = ControlOfHandle(m_hWnd);
  return control ? control->FindStringExact(start, text) : CB_ERR;
}

void CSpinButtonCtrl::SetRange(short lower, short upper) { SetRange32(lower, upper); }

void CSpinButtonCtrl::SetRange32(int lower, int upper) {
  if (Control* control = ControlOfHandle(m_hWnd)) control->SetRange(lower, upper);
}

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
  const Control* control = ControlOfHandle(m_hWnd);
  lower = control ? control->RangeMin() : 0;
  upper = control ? control->RangeMax() : 0;
}

// The upper bound goes into the low word and the lower bound into the high word: a range of 1 to
// 100 gives 0x00010064. Each bound keeps only its low 16 bits, so read a wider range from
// SetRange32 with the two-argument overload.
DWORD CSpinButtonCtrl::GetRange() const {
  int lower = 0;
  int upper = 0;
  GetRange(lower, upper);
  return MAKELONG(static_cast<WORD>(upper), static_cast<WORD>(lower));
}

int CSpinButtonCtrl::SetPos(int position) {
  Control* control = ControlOfHandle(m_hWnd);
  return control ? control->SetPosition(position) : 0;
}

int CSpinButtonCtrl::GetPos() const {
  const Control* control = ControlOfHandle(m_hWnd);
  return control ? control->Position() : 0;
}

CWnd* CSpinButtonCtrl::GetBuddy() const {
  const Control* control = ControlOfHandle(m_hWnd);
  return control && control->Buddy() ? FromHandle(control->Buddy()->Handle()) : nullptr;
}

// The old buddy is read before the new one is stored, since GetBuddy reports the control's current
// state. A null buddy detaches the present one, and so does a window whose handle finds no
// control.
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
  Control* control = ControlOfHandle(m_hWnd);
  if (control == nullptr) return nullptr;
  CWnd* previous = GetBuddy();
  control->SetBuddy(buddy ? ControlOfHandle(buddy->m_hWnd) : nullptr);
  return previous;
}

}  // namespace ui
