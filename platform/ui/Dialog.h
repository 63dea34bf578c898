// Modal dialogs from templates, with data exchange and a message map.
//
// A dialog class derives from CDialog, names its template, exchanges its
// members with its controls in DoDataExchange, and routes notifications to
// handler members through its message map:
//
//   const ui::MessageMap* CMyDialog::GetMessageMap() const {
//     static constexpr ui::MessageMapEntry kEntries[] = {
//         ui::OnClicked<&CMyDialog::OnUnits>(3007),
//         ui::OnSelChange<&CMyDialog::OnSelchangePaper>(1061),
//         ui::OnEditChange<&CMyDialog::OnChangeResolution>(3004),
//         ui::OnDeltaPos<&CMyDialog::OnDeltaposTop>(1009),
//     };
//     static constexpr ui::MessageMap kMap{&CDialog::GetThisMessageMap, kEntries};
//     return &kMap;
//   }
//
// Command handlers are `void ()`; notify handlers `void (NMHDR*, LRESULT*)`
// or `void (NMUPDOWN*, LRESULT*)` and set the answer (0 lets an up-down
// take the proposed change). The first entry for (id, code), searching the
// class's map and then its bases', handles it. CDialog's own map sends
// BN_CLICKED of IDOK to OnOK and of IDCANCEL to OnCancel.
//
// Contracts:
// - DoModal answers what EndDialog was given (IDOK, IDCANCEL, ...), or -1
//   when the template is missing or the backend had no user to run it.
//   Its template comes from the current resource module (win::ResourceScope
//   makes a module's own the current ones), in the user's language.
// - OnInitDialog runs once the controls exist; CDialog's transfers the
//   members into the controls and answers 1, which lets the framework put
//   the focus on the first control that takes it.
// - UpdateData(true) transfers controls into members and answers false
//   when a transfer failed: the failing DDX function (or DoDataExchange
//   through Fail) has then shown its message, and the focus is on the
//   control last prepared (an edit's whole text selected).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "platform/ui/Controls.h"
#include "platform/ui/Template.h"

namespace ui {

class CDialog;
class DialogSession;

// --- Message maps -----------------------------------------------------------

using HandlerThunk = void (*)(CDialog& dialog, NMHDR* header, LRESULT* result);

struct MessageMapEntry {
  int id = 0;
  UINT code = 0;
  bool notify = false;  // WM_NOTIFY (true) or WM_COMMAND
  HandlerThunk thunk = nullptr;
};

struct MessageMap {
  const MessageMap* (*base)() = nullptr;  // the base class's map, or null
  std::span<const MessageMapEntry> entries;
};

namespace detail {
template <typename T>
struct MemberOf;
template <typename C, typename R, typename... A>
struct MemberOf<R (C::*)(A...)> {
  using Class = C;
};

template <auto Handler>
void CommandThunk(CDialog& dialog, NMHDR*, LRESULT*) {
  using D = typename MemberOf<decltype(Handler)>::Class;
  (static_cast<D&>(dialog).*Handler)();
}

template <auto Handler>
void NotifyThunk(CDialog& dialog, NMHDR* header, LRESULT* result) {
  using D = typename MemberOf<decltype(Handler)>::Class;
  if constexpr (std::is_invocable_v<decltype(Handler), D&, NMUPDOWN*, LRESULT*>) {
    // NMUPDOWN begins with its NMHDR, so the header is the record.
    (static_cast<D&>(dialog).*Handler)(reinterpret_cast<NMUPDOWN*>(header), result);
  } else {
    (static_cast<D&>(dialog).*Handler)(header, result);
  }
}
}  // namespace detail

template <auto Handler>
constexpr MessageMapEntry OnCommand(int id, UINT code) {
  return {id, code, false, &detail::CommandThunk<Handler>};
}
template <auto Handler>
constexpr MessageMapEntry OnNotify(int id, UINT code) {
  return {id, code, true, &detail::NotifyThunk<Handler>};
}
template <auto Handler>
constexpr MessageMapEntry OnClicked(int id) {
  return OnCommand<Handler>(id, BN_CLICKED);
}
template <auto Handler>
constexpr MessageMapEntry OnSelChange(int id) {
  return OnCommand<Handler>(id, CBN_SELCHANGE);
}
template <auto Handler>
constexpr MessageMapEntry OnEditChange(int id) {
  return OnCommand<Handler>(id, EN_CHANGE);
}
template <auto Handler>
constexpr MessageMapEntry OnDeltaPos(int id) {
  return OnNotify<Handler>(id, UDN_DELTAPOS);
}

// --- Data exchange ----------------------------------------------------------

class VEX_EXPORT CDataExchange {
 public:
  CDataExchange(CDialog* dialog, bool saveAndValidate);

  // Names the control the next transfer concerns; Fail puts the focus there.
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id);
  // Ends the transfer as failed: focus on the control last prepared (an
  // edit with its whole text selected); UpdateData then answers false.
  // Whoever fails shows the user why first.
  [[noreturn]] void Fail();

  bool m_bSaveAndValidate;  // true: controls into members
  CDialog* m_pDlgWnd;

 private:
  int m_idLastControl = 0;
  bool m_bEditLastControl = false;
  bool m_prepared = false;
};

// Numbers are shown in the general format ("%g") with 6 significant digits
// for float and 15 for double, in the C locale's form whatever the process
// locale. Reading accepts blanks around an optional sign and a decimal
// number; anything else fails with the framework's own message.
VEX_EXPORT void DDX_Text(CDataExchange* pDX, int id, float& value);
VEX_EXPORT void DDX_Text(CDataExchange* pDX, int id, double& value);
VEX_EXPORT void DDX_Text(CDataExchange* pDX, int id, int32_t& value);
// A negative number fails with its own message.
VEX_EXPORT void DDX_Text(CDataExchange* pDX, int id, uint32_t& value);
VEX_EXPORT void DDX_Text(CDataExchange* pDX, int id, std::u16string& value);
VEX_EXPORT void DDX_Check(CDataExchange* pDX, int id, int& value);
// Binds `control` to the dialog's control `id` (once; later calls keep it).
VEX_EXPORT void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

// --- The dialog -------------------------------------------------------------

class VEX_EXPORT CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  // From a template the caller owns, not from the resource module.
  explicit CDialog(const DialogTemplate* dialogTemplate, CWnd* parent = nullptr);
  ~CDialog() override;

  virtual INT_PTR DoModal();
  // Ends the modal loop once the running handler returns.
  void EndDialog(INT_PTR result);
  bool UpdateData(bool saveAndValidate = true);
  // Moves the focus as tabbing does (an edit gets its text selected).
  void GotoDlgCtrl(CWnd* control);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

  // The running dialog's state, for backends and tests; null outside DoModal.
  DialogSession* Session() const { return m_session; }
  UINT TemplateId() const { return m_templateId; }

  // Routing, as the framework calls it: answers whether an entry took it.
  bool OnCmdMsg(int id, UINT code);
  bool OnNotifyMsg(int id, NMHDR* header, LRESULT* result);

  static const MessageMap* GetThisMessageMap();

 protected:
  virtual const MessageMap* GetMessageMap() const;
  virtual void DoDataExchange(CDataExchange* pDX);

 private:
  const MessageMapEntry* FindEntry(int id, UINT code, bool notify) const;

  UINT m_templateId = 0;
  const DialogTemplate* m_template = nullptr;
  HWND m_parent = nullptr;
  DialogSession* m_session = nullptr;
};

}  // namespace ui
