// Window objects over handles, the permanent and temporary object maps, and
// the window-manager functions of the C interface.
#include "platform/ui/Window.h"

#include <memory>
#include <unordered_map>

#include "platform/ui/Backend.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Internal.h"
#include "platform/ui/Session.h"
#include "platform/win/WideText.h"

namespace ui {
namespace {

struct Objects {
  std::unordered_map<HWND, CWnd*> permanent;
  std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
};

Objects& TheObjects() {
  static Objects objects;
  return objects;
}

std::unique_ptr<CWnd> MakeTemporary(HWND handle) {
  std::unique_ptr<CWnd> window;
  const Control* control = ControlOfHandle(handle);
  switch (control ? control->Kind() : ControlKind::Static) {
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::GroupBox: window = std::make_unique<CButton>(); break;
    case ControlKind::Edit: window = std::make_unique<CEdit>(); break;
    case ControlKind::ComboBox: window = std::make_unique<CComboBox>(); break;
    case ControlKind::UpDown: window = std::make_unique<CSpinButtonCtrl>(); break;
    case ControlKind::Static:
      window = control ? std::unique_ptr<CWnd>(std::make_unique<CStatic>()) : std::make_unique<CWnd>();
      break;
  }
  window->m_hWnd = handle;
  return window;
}

}  // namespace

namespace detail {

void RegisterPermanent(HWND handle, CWnd* window) { TheObjects().permanent[handle] = window; }

void UnregisterPermanent(HWND handle, const CWnd* window) {
  auto& permanent = TheObjects().permanent;
  const auto found = permanent.find(handle);
  if (found != permanent.end() && found->second == window) permanent.erase(found);
}

void WindowDestroyed(HWND handle) {
  Objects& objects = TheObjects();
  const auto found = objects.permanent.find(handle);
  if (found != objects.permanent.end()) {
    found->second->m_hWnd = nullptr;
    objects.permanent.erase(found);
  }
  objects.temporary.erase(handle);
}

void DropForeignTemporaries() {
  auto& temporary = TheObjects().temporary;
  for (auto it = temporary.begin(); it != temporary.end();) {
    if (ControlOfHandle(it->first) == nullptr && DialogOfHandle(it->first) == nullptr)
      it = temporary.erase(it);
    else
      ++it;
  }
}

}  // namespace detail

CWnd::~CWnd() {
  if (m_hWnd != nullptr) detail::UnregisterPermanent(m_hWnd, this);
}

CWnd* CWnd::FromHandle(HWND handle) {
  if (handle == nullptr) return nullptr;
  Objects& objects = TheObjects();
  if (const auto found = objects.permanent.find(handle); found != objects.permanent.end()) return found->second;
  auto& slot = objects.temporary[handle];
  if (!slot) slot = MakeTemporary(handle);
  return slot.get();
}

bool CWnd::Attach(HWND handle) {
  if (m_hWnd != nullptr || handle == nullptr) return false;
  auto& permanent = TheObjects().permanent;
  if (permanent.count(handle) != 0) return false;
  m_hWnd = handle;
  permanent[handle] = this;
  return true;
}

HWND CWnd::Detach() {
  const HWND handle = m_hWnd;
  if (handle != nullptr) detail::UnregisterPermanent(handle, this);
  m_hWnd = nullptr;
  return handle;
}

CWnd* CWnd::GetDlgItem(int id) const {
  const DialogSession* dialog = DialogOfHandle(m_hWnd);
  const Control* control = dialog ? dialog->Find(id) : nullptr;
  return control ? FromHandle(control->Handle()) : nullptr;
}

int CWnd::GetDlgCtrlID() const {
  const Control* control = ControlOfHandle(m_hWnd);
  return control ? control->Id() : 0;
}

void CWnd::SetWindowText(std::u16string_view text) {
  if (Control* control = ControlOfHandle(m_hWnd))
    control->SetText(text);
  else if (DialogSession* dialog = DialogOfHandle(m_hWnd))
    dialog->SetCaption(text);
}

std::u16string CWnd::GetWindowText() const {
  if (const Control* control = ControlOfHandle(m_hWnd)) return control->Text();
  if (const DialogSession* dialog = DialogOfHandle(m_hWnd)) return dialog->Caption();
  return {};
}

int CWnd::GetWindowTextLength() const { return static_cast<int>(GetWindowText().size()); }

void CWnd::SetDlgItemText(int id, std::u16string_view text) {
  if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

std::u16string CWnd::GetDlgItemText(int id) const {
  const CWnd* item = GetDlgItem(id);
  return item ? item->GetWindowText() : std::u16string();
}

int CWnd::GetDlgItemText(int id, std::u16string& text) const {
  text = GetDlgItemText(id);
  return static_cast<int>(text.size());
}

bool CWnd::EnableWindow(bool enable) {
  Control* control = ControlOfHandle(m_hWnd);
  if (control == nullptr) return false;
  const bool wasDisabled = !control->Enabled();
  control->SetEnabled(enable);
  return wasDisabled;
}

bool CWnd::IsWindowEnabled() const {
  if (const Control* control = ControlOfHandle(m_hWnd)) return control->Enabled();
  return DialogOfHandle(m_hWnd) != nullptr;
}

CWnd* CWnd::SetFocus() {
  Control* control = ControlOfHandle(m_hWnd);
  if (control == nullptr) return nullptr;
  const Control* previous = control->Dialog().Focus();
  control->Dialog().SetFocus(control);
  return previous ? FromHandle(previous->Handle()) : nullptr;
}

CWnd* CWnd::GetFocus() {
  const DialogSession* dialog = ActiveDialog();
  const Control* focus = dialog ? dialog->Focus() : nullptr;
  return focus ? FromHandle(focus->Handle()) : nullptr;
}

void CWnd::CheckDlgButton(int id, int check) {
  const DialogSession* dialog = DialogOfHandle(m_hWnd);
  if (Control* control = dialog ? dialog->Find(id) : nullptr) control->SetCheck(check);
}

int CWnd::IsDlgButtonChecked(int id) const {
  const DialogSession* dialog = DialogOfHandle(m_hWnd);
  const Control* control = dialog ? dialog->Find(id) : nullptr;
  return control ? control->Check() : BST_UNCHECKED;
}

void CWnd::CheckRadioButton(int first, int last, int check) {
  const DialogSession* dialog = DialogOfHandle(m_hWnd);
  if (dialog == nullptr) return;
  for (const auto& control : dialog->Controls()) {
    const ControlKind kind = control->Kind();
    if (control->Id() < first || control->Id() > last) continue;
    if (kind != ControlKind::RadioButton && kind != ControlKind::CheckBox) continue;
    control->SetCheck(control->Id() == check ? BST_CHECKED : BST_UNCHECKED);
  }
}

int CWnd::GetCheckedRadioButton(int first, int last) const {
  const DialogSession* dialog = DialogOfHandle(m_hWnd);
  if (dialog == nullptr) return 0;
  for (const auto& control : dialog->Controls())
    if (control->Id() >= first && control->Id() <= last && control->Kind() == ControlKind::RadioButton &&
        control->Check() == BST_CHECKED)
      return control->Id();
  return 0;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
  const CWnd* item = GetDlgItem(id);
  return item ? item->SendMessage(message, wParam, lParam) : 0;
}

bool CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags) != 0;
}

void CWnd::GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }

int CWnd::MessageBox(const char16_t* text, const char16_t* caption, UINT type) const {
  return ::MessageBoxW(m_hWnd, text, caption, type);
}

}  // namespace ui

extern "C" {

HWND GetDesktopWindow() { return ui::DesktopHandle(); }

BOOL GetCursorPos(POINT* point) {
  if (point == nullptr) return 0;
  *point = ui::CurrentBackend().CursorPos();
  return 1;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
  ui::DialogSession* dialog = ui::DialogOfHandle(window);
  if (dialog == nullptr) return 0;
  dialog->Place(x, y, cx, cy, flags);
  return 1;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  if (rect == nullptr) return 0;
  if (window == ui::DesktopHandle()) {
    *rect = ui::CurrentBackend().DesktopRect();
    return 1;
  }
  if (const ui::DialogSession* dialog = ui::DialogOfHandle(window)) {
    *rect = dialog->Placement();
    return 1;
  }
  if (const ui::Control* control = ui::ControlOfHandle(window)) {
    const ui::DialogSession& dialog = control->Dialog();
    const RECT origin = dialog.Placement();
    const SIZE units = dialog.BaseUnits();
    const ui::DialogRect& r = control->Rect();
    rect->left = origin.left + r.x * units.cx / 4;
    rect->top = origin.top + r.y * units.cy / 8;
    rect->right = origin.left + (r.x + r.cx) * units.cx / 4;
    rect->bottom = origin.top + (r.y + r.cy) * units.cy / 8;
    return 1;
  }
  return 0;
}

BOOL IsWindow(HWND window) {
  return window == ui::DesktopHandle() || ui::DialogOfHandle(window) != nullptr ||
         ui::ControlOfHandle(window) != nullptr;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (ui::Control* control = ui::ControlOfHandle(window)) return control->Send(message, wParam, lParam);
  if (ui::DialogSession* dialog = ui::DialogOfHandle(window)) {
    if (message == WM_COMMAND) {
      dialog->Command(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    } else if (message == WM_SETTEXT) {
      dialog->SetCaption(win::WideView(reinterpret_cast<const char16_t*>(lParam)));
      return 1;
    }
  }
  return 0;
}

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type) {
  ui::MessageBoxRequest request;
  request.owner = owner;
  request.caption = caption ? std::u16string(win::WideView(caption)) : std::u16string(u"Error");
  request.text = win::WideView(text);
  request.type = type;
  request.language = win::UserLanguage();
  return ui::CurrentBackend().MessageBox(request);
}

}  // extern "C"
