// Modal dialogs: the modal run, the message map and data exchange's frame.
#include "platform/ui/Dialog.h"

#include "platform/ui/Backend.h"
#include "platform/ui/Internal.h"
#include "platform/ui/Session.h"
#include "platform/win/Module.h"

namespace ui {

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_templateId(templateId), m_parent(parent ? parent->GetSafeHwnd() : nullptr) {}

CDialog::CDialog(const DialogTemplate* dialogTemplate, CWnd* parent)
    : m_templateId(dialogTemplate ? dialogTemplate->id : 0),
      m_template(dialogTemplate),
      m_parent(parent ? parent->GetSafeHwnd() : nullptr) {}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
  if (m_session != nullptr) return -1;
  const DialogTemplate* source = m_template;
  if (source == nullptr)
    source = static_cast<const DialogTemplate*>(win::FindDialogTemplate(win::CurrentResourceModule(), m_templateId));
  if (source == nullptr) return -1;

  Backend& backend = CurrentBackend();
  DialogSession session(*this, *source, m_parent, backend);
  // Declared after the session, so it lets go before the windows go.
  struct Running {
    CDialog& dialog;
    ~Running() {
      detail::UnregisterPermanent(dialog.m_hWnd, &dialog);
      dialog.m_hWnd = nullptr;
      dialog.m_session = nullptr;
    }
  } running{*this};
  m_session = &session;
  m_hWnd = session.Handle();
  detail::RegisterPermanent(m_hWnd, this);

  const BOOL frameworkSetsFocus = OnInitDialog();
  if (!session.Ended()) {
    if (frameworkSetsFocus != 0) session.SetInitialFocus();
    session.Show();
    backend.RunModal(session);
  }
  return session.Ended() ? session.Result() : -1;
}

void CDialog::EndDialog(INT_PTR result) {
  if (m_session != nullptr) m_session->End(result);
}

bool CDialog::UpdateData(bool saveAndValidate) {
  if (m_session == nullptr) return false;
  CDataExchange exchange(this, saveAndValidate);
  DialogSession& session = *m_session;
  session.LockNotifications();
  struct Unlock {
    DialogSession& session;
    ~Unlock() { session.UnlockNotifications(); }
  } unlock{session};
  try {
    DoDataExchange(&exchange);
  } catch (const detail::DataExchangeFailure&) {
    return false;
  }
  return true;
}

void CDialog::GotoDlgCtrl(CWnd* control) {
  if (m_session == nullptr || control == nullptr) return;
  if (Control* target = m_session->FindHandle(control->m_hWnd)) m_session->SetFocus(target, true);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(false);
  return 1;
}

void CDialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

const MessageMap* CDialog::GetThisMessageMap() {
  static constexpr MessageMapEntry kEntries[] = {
      OnClicked<&CDialog::OnOK>(IDOK),
      OnClicked<&CDialog::OnCancel>(IDCANCEL),
  };
  static constexpr MessageMap kMap{nullptr, kEntries};
  return &kMap;
}

const MessageMap* CDialog::GetMessageMap() const { return GetThisMessageMap(); }

const MessageMapEntry* CDialog::FindEntry(int id, UINT code, bool notify) const {
  for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base ? map->base() : nullptr)
    for (const MessageMapEntry& entry : map->entries)
      if (entry.id == id && entry.code == code && entry.notify == notify) return &entry;
  return nullptr;
}

bool CDialog::OnCmdMsg(int id, UINT code) {
  const MessageMapEntry* entry = FindEntry(id, code, false);
  if (entry == nullptr) return false;
  entry->thunk(*this, nullptr, nullptr);
  return true;
}

bool CDialog::OnNotifyMsg(int id, NMHDR* header, LRESULT* result) {
  const MessageMapEntry* entry = FindEntry(id, header ? header->code : 0, true);
  if (entry == nullptr) return false;
  LRESULT ignored = 0;
  entry->thunk(*this, header, result ? result : &ignored);
  return true;
}

}  // namespace ui
