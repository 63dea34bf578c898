// The dialog framework: design.
//
// In:  dialog templates (Template.h) and dialog classes (Dialog.h) that run
//      modally; the user's actions, from whichever backend is installed.
// Out: notifications to the dialog's message map, in the order and on the
//      occasions Windows sends them; what the user sees, to the backend.
//
// One DialogSession per running dialog holds the state of the dialog and of
// every control; control objects (CWnd and its kin) hold only handles and
// act through the session, so no two copies of a state can disagree and a
// backend never owns what a dialog reads. A handle names a session or a
// control while it lives and nothing afterwards: every operation looks its
// handle up and does nothing on a stale or foreign one, so a host's window
// wrapped as a parent is never touched.
//
// This file: the handle table, the controls' state and operations, the
// user's actions and the delivery of notifications.
#include "platform/ui/Session.h"

#include <algorithm>
#include <unordered_map>

#include "platform/ui/Backend.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Internal.h"
#include "platform/win/WideText.h"

namespace ui {
namespace {

// One row of the handle table. A null control marks the handle as the dialog's own, and that null
// is how DialogOfHandle and ControlOfHandle tell the two sorts apart. Neither pointer owns what it
// points at.
struct HandleEntry {
  DialogSession* dialog = nullptr;
  Control* control = nullptr;
};

// The counter only grows, so a number given out once is not given out again and a stale handle
// can't start to name a newer window.
struct Handles {
  std::unordered_map<HWND, HandleEntry> entries;
  uintptr_t next = 0x10010;
  std::vector<DialogSession*> running;
};

// A function-local static is built on first use, so the table is ready even for a caller that runs
// during static initialization.
Handles& TheHandles() {
  static Handles handles;
  return handles;
}

// Lies below the first number NewHandle issues (0x10010), so the two can't collide.
const HWND kDesktop = reinterpret_cast<HWND>(uintptr_t{0x10000});

const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton: return "button";
    case ControlKind::CheckBox: return "check box";
    case ControlKind::RadioButton: return "radio button";
    case ControlKind::GroupBox: return "group box";
    case ControlKind::Static: return "static";
    case ControlKind::Edit: return "edit";
    case ControlKind::ComboBox: return "combo box";
    case ControlKind::UpDown: return "up-down";
  }
  return "control";
}

// Selection indexes are ints, so a longer text is capped here instead of wrapping to a negative
// length.
int Length(const std::u16string& text) { return static_cast<int>(std::min<size_t>(text.size(), INT32_MAX)); }

// Case-insensitive ordering for CBS_SORT.
bool LessNoCase(std::u16string_view a, std::u16string_view b) {
  // Compares folded UTF-16 units one by one over the common length. When that part is equal the
  // shorter text sorts first: "ab" comes before "ABC".
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = win::FoldCase(a[i]);
    const char16_t y = win::FoldCase(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Rounds to nearest, halves away from zero, with a 64-bit product so the multiplication can't
// overflow an int. For 7 * 6 / 4: 42 + 2 = 44, and 44 / 4 = 11; for -7 it gives -11. The
// denominator must not be zero.
int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  return static_cast<int>((product + (product >= 0 ? denominator / 2 : -denominator / 2)) / denominator);
}

}  // namespace

namespace detail {

HWND NewHandle() {
  Handles& handles = TheHandles();
  const HWND handle = reinterpret_cast<HWND>(handles.next);
  handles.next += 4;
  return handle;
}

void RegisterHandle(HWND handle, DialogSession* dialog, Control* control) {
  TheHandles().entries[handle] = HandleEntry{dialog, control};
}

void UnregisterHandle(HWND handle) { TheHandles().entries.erase(handle); }

void PushRunning(DialogSession* session) { TheHandles().running.push_back(session); }

// Removes the session wherever it stands in the list, not just at the end; a session that isn't
// listed changes nothing.
void PopRunning(DialogSession* session) {
  auto& running = TheHandles().running;
  running.erase(std::remove(running.begin(), running.end(), session), running.end());
}

}  // namespace detail

// This is the live list, not a copy: starting or ending a dialog changes it and may invalidate
// iterators held over it.
const std::vector<DialogSession*>& RunningDialogs() { return TheHandles().running; }

DialogSession* ActiveDialog() {
  const auto& running = TheHandles().running;
  return running.empty() ? nullptr : running.back();
}

HWND DesktopHandle() { return kDesktop; }

// A control's handle gives null here, not the dialog that contains it. The constructor relies on
// this when it decides whether the parent is a dialog to centre on.
DialogSession* DialogOfHandle(HWND handle) {
  const auto& entries = TheHandles().entries;
  const auto found = entries.find(handle);
  return found == entries.end() || found->second.control != nullptr ? nullptr : found->second.dialog;
}

// A dialog's own handle also gives null, because its entry stores no control.
Control* ControlOfHandle(HWND handle) {
  const auto& entries = TheHandles().entries;
  const auto found = entries.find(handle);
  return found == entries.end() ? nullptr : found->second.control;
}

// --- Control ------------------------------------------------------------------

Control::Control(DialogSession& dialog, const ControlTemplate& source, HWND handle)
    : m_dialog(&dialog),
      m_handle(handle),
      m_id(source.id),
      m_kind(source.kind),
      m_style(source.style),
      m_rect(source.rect),
      m_text(source.kind == ControlKind::ComboBox || source.kind == ControlKind::UpDown
                 ? std::u16string()
                 : std::u16string(win::WideView(source.caption))),
      m_enabled((source.style & WS_DISABLED) == 0) {}

// Button types are numbers in the low style bits, not flags, so they are masked and compared
// whole. BS_AUTORADIOBUTTON (9) shares a bit with BS_DEFPUSHBUTTON (1), and a plain bit test would
// mix them up.
bool Control::IsDefaultButton() const {
  return m_kind == ControlKind::PushButton && (m_style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}
// CBS_DROPDOWNLIST (3) contains the bits of CBS_SIMPLE (1) and CBS_DROPDOWN (2), hence the
// comparison of the whole masked value.
bool Control::IsDropDownList() const {
  return m_kind == ControlKind::ComboBox && (m_style & CBS_TYPEMASK) == CBS_DROPDOWNLIST;
}
bool Control::HasEditField() const {
  return m_kind == ControlKind::Edit || (m_kind == ControlKind::ComboBox && !IsDropDownList());
}
bool Control::IsDigitsOnly() const { return m_kind == ControlKind::Edit && (m_style & ES_NUMBER) != 0; }
bool Control::IsAutomaticRadio() const {
  return m_kind == ControlKind::RadioButton && (m_style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}
// Looks at the kind alone. Whether the control is enabled or a tab stop is for the caller to test,
// as UserTab and SetInitialFocus do.
bool Control::CanTakeFocus() const {
  switch (m_kind) {
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::Edit:
    case ControlKind::ComboBox: return true;
    default: return false;
  }
}

// The result is a reference: for a drop-down list it points into the selected entry, so copy it
// before changing the list. The empty text is static so that its reference stays valid too.
const std::u16string& Control::Text() const {
  if (IsDropDownList()) {
    static const std::u16string kNone;
    return m_selection >= 0 && m_selection < static_cast<int>(m_items.size())
               ? m_items[static_cast<size_t>(m_selection)].text
               : kNone;
  }
  return m_text;
}

// The start is clamped first and then bounds the end, which keeps the range ordered and inside the
// text even when the stored indexes don't fit it.
std::u16string Control::SelectedText() const {
  if (!HasEditField()) return {};
  const int length = Length(m_text);
  const int start = std::clamp(m_selStart, 0, length);
  const int end = std::clamp(m_selEnd, start, length);
  return m_text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

void Control::Changed(Change what) { m_dialog->Changed(this, what); }

// State is updated first, then the backend is told, then the dialog, so an EN_CHANGE handler
// already reads the new text. EN_CHANGE goes out even if the text is the same as before.
void Control::SetText(std::u16string_view text) {
  switch (m_kind) {
    case ControlKind::UpDown: return;
    case ControlKind::ComboBox:
      if (IsDropDownList()) {
        // A drop-down list shows only its entries: the text selects one.
        const int found = FindStringExact(-1, text);
        // A text that matches no entry leaves the selection as it was; passing CB_ERR on to
        // SetCurSel would clear it.
        if (found != CB_ERR) SetCurSel(found);
        return;
      }
      // Only the edit field changes here. The list selection stays, even if the new text differs
      // from the selected entry.
      m_text = text;
      m_selStart = m_selEnd = 0;
      Changed(Change::Text);
      return;
    case ControlKind::Edit:
      m_text = text;
      m_selStart = m_selEnd = 0;
      m_scrolled = false;
      Changed(Change::Text);
      m_dialog->Command(m_id, EN_CHANGE, m_handle);
      return;
    default:
      m_text = text;
      Changed(Change::Text);
      return;
  }
}

void Control::SetEnabled(bool enabled) {
  // Setting the state it already has is not reported to the backend.
  if (m_enabled == enabled) return;
  m_enabled = enabled;
  Changed(Change::Enabled);
}

// Values other than checked and indeterminate count as unchecked. No notification goes to the
// dialog: BN_CLICKED comes from ClickButton, so a program can set checks without triggering its
// own handlers.
void Control::SetCheck(int check) {
  if (m_kind != ControlKind::CheckBox && m_kind != ControlKind::RadioButton && m_kind != ControlKind::PushButton)
    return;
  const int value = (check == BST_CHECKED || check == BST_INDETERMINATE) ? check : BST_UNCHECKED;
  if (m_check == value) return;
  m_check = value;
  Changed(Change::Check);
}

int Control::AddString(std::u16string_view text) {
  if (m_kind != ControlKind::ComboBox) return CB_ERR;
  size_t at = m_items.size();
  if ((m_style & CBS_SORT) != 0) {
    // upper_bound places a new entry after those equal to it: adding "Beta" to alpha, beta, gamma
    // gives index 2. The search presumes that the entries are already in LessNoCase order, which
    // an InsertString at a chosen index doesn't enforce.
    at = static_cast<size_t>(
        std::upper_bound(m_items.begin(), m_items.end(), text,
                         [](std::u16string_view wanted, const ListItem& item) { return LessNoCase(wanted, item.text); }) -
        m_items.begin());
  }
  return InsertString(static_cast<int>(at), text);
}

int Control::InsertString(int index, std::u16string_view text) {
  if (m_kind != ControlKind::ComboBox) return CB_ERR;
  const int count = static_cast<int>(m_items.size());
  // Only -1 means the end; other negative indexes, and those beyond the count, are refused. An
  // index equal to the count also appends.
  if (index == -1) index = count;
  if (index < 0 || index > count) return CB_ERR;
  m_items.insert(m_items.begin() + index, ListItem{std::u16string(text), 0});
  // Keeps the same entry selected when it moves down: with entry 2 selected, inserting at 1 makes
  // the selection 3, while inserting at 3 leaves it. No selection (CB_ERR, -1) is below any valid
  // index and stays.
  if (m_selection >= index) ++m_selection;
  Changed(Change::Items);
  return index;
}

int Control::DeleteString(int index) {
  if (m_kind != ControlKind::ComboBox || index < 0 || index >= static_cast<int>(m_items.size())) return CB_ERR;
  m_items.erase(m_items.begin() + index);
  Changed(Change::Items);
  // Deleting the selected entry leaves nothing selected. A drop-down list then shows no text, so
  // its text is reported as well; a combo box with an edit field keeps what the field holds.
  if (m_selection == index) {
    m_selection = CB_ERR;
    Changed(Change::Selection);
    if (IsDropDownList()) Changed(Change::Text);
  } else if (m_selection > index) {
    // The same entry stays selected under its new number, for example 3 becomes 2 after deleting
    // entry 1.
    --m_selection;
  }
  return static_cast<int>(m_items.size());
}

// Empties the edit field together with the list and drops the selection, so nothing refers to an
// entry that is gone.
void Control::ResetContent() {
  if (m_kind != ControlKind::ComboBox) return;
  m_items.clear();
  m_selection = CB_ERR;
  m_text.clear();
  m_selStart = m_selEnd = 0;
  Changed(Change::Items);
  Changed(Change::Selection);
  Changed(Change::Text);
}

// An index out of range, -1 included, clears the selection and answers CB_ERR, even when clearing
// was the purpose. The dialog isn't notified; UserSelect adds CBN_SELCHANGE for a user's choice.
int Control::SetCurSel(int index) {
  if (m_kind != ControlKind::ComboBox) return CB_ERR;
  const bool valid = index >= 0 && index < static_cast<int>(m_items.size());
  m_selection = valid ? index : CB_ERR;
  // With an edit field the entry's text is copied into it and selected whole. A drop-down list
  // stores no text of its own, since Text reads the selected entry.
  if (!IsDropDownList()) {
    m_text = valid ? m_items[static_cast<size_t>(index)].text : std::u16string();
    m_selStart = 0;
    m_selEnd = Length(m_text);
  }
  Changed(Change::Selection);
  Changed(Change::Text);
  return valid ? index : CB_ERR;
}

int Control::GetLBText(int index, std::u16string& text) const {
  if (m_kind != ControlKind::ComboBox || index < 0 || index >= static_cast<int>(m_items.size())) return CB_ERR;
  text = m_items[static_cast<size_t>(index)].text;
  return Length(text);
}

int Control::SetItemData(int index, DWORD_PTR data) {
  if (m_kind != ControlKind::ComboBox || index < 0 || index >= static_cast<int>(m_items.size())) return CB_ERR;
  m_items[static_cast<size_t>(index)].data = data;
  return 0;
}

// The error value is widened with its sign, giving all bits set. An entry whose data is -1 gives
// the same answer.
DWORD_PTR Control::GetItemData(int index) const {
  if (m_kind != ControlKind::ComboBox || index < 0 || index >= static_cast<int>(m_items.size()))
    return static_cast<DWORD_PTR>(static_cast<LRESULT>(CB_ERR));
  return m_items[static_cast<size_t>(index)].data;
}

int Control::FindStringExact(int start, std::u16string_view text) const {
  if (m_kind != ControlKind::ComboBox || m_items.empty()) return CB_ERR;
  const size_t count = m_items.size();
  // The search begins just after start and goes once round, so the start entry is tried last. With
  // three entries and start 1 the order is 2, 0, 1. A start of -1 or past the end begins at entry
  // 0.
  const size_t first = (start < 0 || static_cast<size_t>(start) >= count) ? 0 : (static_cast<size_t>(start) + 1) % count;
  for (size_t i = 0; i < count; ++i) {
    const size_t index = (first + i) % count;
    if (win::EqualNoCase(m_items[index].text, text)) return static_cast<int>(index);
  }
  return CB_ERR;
}

// Reversed ends are put in order: on a text of 5 characters, (4, 2) selects [2, 4) and (0, -1)
// selects [0, 5). A start of -1 collapses the selection to its current end and ignores the end
// argument.
void Control::SetSel(int start, int end, bool noScroll) {
  if (!HasEditField()) return;
  const int length = Length(m_text);
  if (start == -1) {
    m_selStart = m_selEnd;
  } else {
    // Must come before the clamping, which would turn -1 into 0 and select nothing.
    if (end < 0) end = length;
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
    m_selStart = std::min(start, end);
    m_selEnd = std::max(start, end);
  }
  if (!noScroll) m_scrolled = true;
  Changed(Change::EditSelection);
}

void Control::ScrollCaret() {
  if (!HasEditField()) return;
  m_scrolled = true;
  Changed(Change::EditSelection);
}

// The minimum may be larger than the maximum, as in the default range of 100 to 0, so the pair is
// stored as given. The position isn't touched; the next SetPosition clamps it.
void Control::SetRange(int minimum, int maximum) {
  if (m_kind != ControlKind::UpDown) return;
  m_rangeMin = minimum;
  m_rangeMax = maximum;
  Changed(Change::Range);
}

// std::clamp needs its low bound first, so a reversed range is ordered here: the default 100 to 0
// clamps to 0..100.
int Control::ClampPosition(int position) const {
  const int low = std::min(m_rangeMin, m_rangeMax);
  const int high = std::max(m_rangeMin, m_rangeMax);
  return std::clamp(position, low, high);
}

// Moves the position without touching the buddy's text; UserStep writes the text after a user's
// step.
int Control::SetPosition(int position) {
  if (m_kind != ControlKind::UpDown) return 0;
  const int previous = m_position;
  m_position = ClampPosition(position);
  Changed(Change::Range);
  return previous;
}

// The buddy is not owned. Null detaches it.
void Control::SetBuddy(Control* buddy) {
  if (m_kind != ControlKind::UpDown) return;
  m_buddy = buddy;
  Changed(Change::Range);
}

// Messages common to several kinds are answered first, then those of the control's own kind. The
// kind must decide for UDM_* because their numbers lie in the WM_USER range, where a number's
// meaning depends on the window class.
LRESULT Control::Send(UINT message, WPARAM wParam, LPARAM lParam) {
  const auto textArgument = [lParam] { return win::WideView(reinterpret_cast<const char16_t*>(lParam)); };
  const auto copyOut = [](const std::u16string& text, char16_t* buffer, size_t size) -> LRESULT {
    if (buffer == nullptr || size == 0) return 0;
    // Room is kept for the terminator: "Hello" into a buffer of 4 becomes "Hel", and the result is
    // 3. A null or zero-sized buffer gets nothing and yields 0.
    const size_t count = std::min(text.size(), size - 1);
    std::copy_n(text.data(), count, buffer);
    buffer[count] = u'\0';
    return static_cast<LRESULT>(count);
  };
  // Going through a signed type keeps -1 as -1, which the list and selection operations treat
  // specially.
  const int w = static_cast<int>(static_cast<intptr_t>(wParam));
  const bool combo = m_kind == ControlKind::ComboBox;
  const bool upDown = m_kind == ControlKind::UpDown;
  switch (message) {
    case WM_SETTEXT: SetText(textArgument()); return 1;
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(Text().size());
    case WM_GETTEXT: return copyOut(Text(), reinterpret_cast<char16_t*>(lParam), wParam);
    case BM_GETCHECK: return m_check;
    case BM_SETCHECK: SetCheck(w); return 0;
    case BM_CLICK:
      if (m_kind == ControlKind::PushButton || m_kind == ControlKind::CheckBox || m_kind == ControlKind::RadioButton)
        m_dialog->ClickButton(*this);
      return 0;
    case EM_SETSEL: SetSel(w, static_cast<int>(lParam)); return 0;
    case EM_GETSEL: {
      // Either pointer may be null. The packed result holds just 16 bits of each index, so a long
      // text needs the pointers.
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(m_selStart);
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(m_selEnd);
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(m_selStart), static_cast<WORD>(m_selEnd)));
    }
    case EM_SCROLLCARET: ScrollCaret(); return 1;
    default: break;
  }
  if (combo) {
    switch (message) {
      case CB_ADDSTRING: return AddString(textArgument());
      case CB_INSERTSTRING: return InsertString(w, textArgument());
      case CB_DELETESTRING: return DeleteString(w);
      case CB_RESETCONTENT: ResetContent(); return 0;
      case CB_GETCOUNT: return static_cast<LRESULT>(m_items.size());
      case CB_GETCURSEL: return m_selection;
      case CB_SETCURSEL: return SetCurSel(w);
      case CB_GETLBTEXTLEN:
        return w >= 0 && w < static_cast<int>(m_items.size())
                   ? static_cast<LRESULT>(m_items[static_cast<size_t>(w)].text.size())
                   : CB_ERR;
      case CB_GETLBTEXT: {
        std::u16string text;
        if (GetLBText(w, text) == CB_ERR) return CB_ERR;
        // As in Windows, the buffer must hold CB_GETLBTEXTLEN + 1 characters.
        return copyOut(text, reinterpret_cast<char16_t*>(lParam), text.size() + 1);
      }
      case CB_GETITEMDATA: return static_cast<LRESULT>(GetItemData(w));
      case CB_SETITEMDATA: return SetItemData(w, static_cast<DWORD_PTR>(lParam));
      case CB_FINDSTRINGEXACT: return FindStringExact(w, textArgument());
      default: return 0;
    }
  }
  if (upDown) {
    switch (message) {
      case UDM_SETRANGE:
        // The low word is the maximum and the high word the minimum, so MAKELONG(100, 0) means 0
        // to 100. The int16_t casts keep negative limits: 0xFFFF is -1. UDM_GETRANGE packs them in
        // the same order.
        SetRange(static_cast<int16_t>(HIWORD(static_cast<DWORD_PTR>(lParam))),
                 static_cast<int16_t>(LOWORD(static_cast<DWORD_PTR>(lParam))));
        return 0;
      case UDM_GETRANGE:
        return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(m_rangeMax), static_cast<WORD>(m_rangeMin)));
      // Here the order is the other way round from UDM_SETRANGE: wParam is the minimum and lParam
      // the maximum.
      case UDM_SETRANGE32: SetRange(w, static_cast<int>(lParam)); return 0;
      case UDM_GETRANGE32:
        if (wParam != 0) *reinterpret_cast<int*>(wParam) = m_rangeMin;
        if (lParam != 0) *reinterpret_cast<int*>(lParam) = m_rangeMax;
        return 0;
      case UDM_SETPOS:
        return SetPosition(static_cast<int16_t>(LOWORD(static_cast<DWORD_PTR>(lParam))));
      case UDM_GETPOS: return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(m_position), 0));
      case UDM_SETBUDDY: {
        // Read before SetBuddy replaces it, as the message answers with the former buddy. A handle
        // that isn't a control of this dialog finds nothing and so leaves the up-down without a
        // buddy.
        const HWND previous = m_buddy ? m_buddy->Handle() : nullptr;
        SetBuddy(m_dialog->FindHandle(reinterpret_cast<HWND>(wParam)));
        return reinterpret_cast<LRESULT>(previous);
      }
      case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(m_buddy ? m_buddy->Handle() : nullptr);
      default: return 0;
    }
  }
  return 0;
}

// --- DialogSession ------------------------------------------------------------

DialogSession::DialogSession(CDialog& owner, const DialogTemplate& source, HWND parent, Backend& backend)
    : m_owner(&owner),
      m_template(&source),
      m_backend(&backend),
      m_handle(detail::NewHandle()),
      m_parent(parent),
      m_caption(win::WideView(source.caption)) {
  detail::RegisterHandle(m_handle, this, nullptr);
  m_controls.reserve(source.controls.size());
  for (const ControlTemplate& control : source.controls) {
    const HWND handle = detail::NewHandle();
    // Each control lives in its own allocation, so the raw pointers in the handle table, m_focus
    // and m_buddy stay valid when the vector moves its elements.
    m_controls.push_back(std::make_unique<Control>(*this, control, handle));
    detail::RegisterHandle(handle, this, m_controls.back().get());
  }
  // Auto buddies, and the room an aligned up-down control takes from its
  // buddy, as the control does when it is created.
  for (size_t i = 0; i < m_controls.size(); ++i) {
    // The index refers to the template's list and fits m_controls because the loop above builds
    // one control per template entry, in order. A negative index means no buddy.
    const int buddy = AutoBuddyIndex(source.controls, i);
    if (buddy < 0) continue;
    Control& upDown = *m_controls[i];
    Control& edit = *m_controls[static_cast<size_t>(buddy)];
    upDown.m_buddy = &edit;
    const DWORD style = upDown.m_style;
    if ((style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) == 0) continue;
    // Example: an edit at x 10, 40 wide, with an up-down 11 wide. Aligned right, the up-down goes
    // to x 39; aligned left, it goes to 10 and the edit moves to 21. Either way the edit ends up
    // 29 wide.
    const int16_t width = upDown.m_rect.cx;
    upDown.m_rect.y = edit.m_rect.y;
    upDown.m_rect.cy = edit.m_rect.cy;
    if ((style & UDS_ALIGNRIGHT) != 0) {
      upDown.m_rect.x = static_cast<int16_t>(edit.m_rect.x + edit.m_rect.cx - width);
    } else {
      upDown.m_rect.x = edit.m_rect.x;
      edit.m_rect.x = static_cast<int16_t>(edit.m_rect.x + width);
    }
    // Narrowed last, because the right-aligned position above is computed from the edit's full
    // width.
    edit.m_rect.cx = static_cast<int16_t>(edit.m_rect.cx - width);
  }

  m_baseUnits = backend.DialogBaseUnits(source);
  // Without usable units from the backend the dialog would get a size of zero or less, so fixed
  // ones take over.
  if (m_baseUnits.cx <= 0 || m_baseUnits.cy <= 0) m_baseUnits = SIZE{6, 13};
  // A dialog unit is a quarter of the base width and an eighth of the base height. With units of 6
  // by 13, a template of 186 by 95 becomes 279 by 154 pixels.
  m_size = SIZE{MulDiv(source.rect.cx, m_baseUnits.cx, 4), MulDiv(source.rect.cy, m_baseUnits.cy, 8)};
  // Centred on a parent dialog of ours, else on the desktop.
  RECT around = backend.DesktopRect();
  // A foreign or stale parent, or a control's handle, yields null here and leaves the desktop as
  // the area to centre in.
  if (const DialogSession* owning = DialogOfHandle(parent)) around = owning->Placement();
  m_origin = POINT{around.left + (around.right - around.left - m_size.cx) / 2,
                   around.top + (around.bottom - around.top - m_size.cy) / 2};
  // Comes last, so the session becomes the active dialog only once its controls and placement are
  // set.
  detail::PushRunning(this);
}

// The session leaves the running list first, so ActiveDialog no longer returns it during teardown.
// Each handle is announced as destroyed while the table still resolves it, the controls before the
// dialog.
DialogSession::~DialogSession() {
  detail::PopRunning(this);
  for (const auto& control : m_controls) {
    detail::WindowDestroyed(control->Handle());
    detail::UnregisterHandle(control->Handle());
  }
  detail::WindowDestroyed(m_handle);
  detail::UnregisterHandle(m_handle);
  // Done only when the outermost dialog goes; a nested one ending leaves them to the dialogs still
  // running.
  if (RunningDialogs().empty()) detail::DropForeignTemporaries();
}

// The null control tells the backend that the text is the dialog's own caption.
void DialogSession::SetCaption(std::u16string_view caption) {
  m_caption = caption;
  Changed(nullptr, Change::Text);
}

// Several controls may share an id; the first in template order wins and the others can be reached
// by handle.
Control* DialogSession::Find(int id) const {
  for (const auto& control : m_controls)
    if (control->Id() == id) return control.get();
  return nullptr;
}

Control* DialogSession::FindHandle(HWND handle) const {
  for (const auto& control : m_controls)
    if (control->Handle() == handle) return control.get();
  return nullptr;
}

// Null takes the focus away, and a control of another dialog is ignored. Whether the control is
// enabled or can take the focus is not tested here, so callers check first. With selectAll the
// text is selected again even if the focus was already there.
void DialogSession::SetFocus(Control* control, bool selectAll) {
  if (control != nullptr && &control->Dialog() != this) return;
  if (m_focus != control) {
    m_focus = control;
    Changed(control, Change::Focus);
  }
  if (control != nullptr && selectAll && control->HasEditField()) control->SetSel(0, -1);
}

// If no control qualifies, the focus stays as it is.
void DialogSession::SetInitialFocus() {
  for (const auto& control : m_controls) {
    if ((control->Style() & WS_TABSTOP) != 0 && control->Enabled() && control->CanTakeFocus()) {
      SetFocus(control.get(), true);
      return;
    }
  }
}

RECT DialogSession::Placement() const {
  return RECT{m_origin.x, m_origin.y, m_origin.x + m_size.cx, m_origin.y + m_size.cy};
}

// Position and size change unless their SWP_NO* flag is set, and a negative size becomes 0. Given
// both visibility flags, hiding wins because it is applied second.
void DialogSession::Place(int x, int y, int cx, int cy, UINT flags) {
  if ((flags & SWP_NOMOVE) == 0) m_origin = POINT{x, y};
  if ((flags & SWP_NOSIZE) == 0) m_size = SIZE{std::max(cx, 0), std::max(cy, 0)};
  if ((flags & SWP_SHOWWINDOW) != 0) m_visible = true;
  if ((flags & SWP_HIDEWINDOW) != 0) m_visible = false;
  Changed(nullptr, Change::Placement);
}

// May be called again: the last result counts, but the backend hears of the end once. The session
// itself lives on until its owner destroys it.
void DialogSession::End(INT_PTR result) {
  m_result = result;
  if (m_ended) return;
  m_ended = true;
  Changed(nullptr, Change::Ended);
}

void DialogSession::Changed(const Control* control, Change what) { m_backend->Changed(*this, control, what); }

// Builds a message such as "edit 1001 is disabled" from the kind, the id and the reason.
std::string DialogSession::Refuse(const Control& control, const char* why) const {
  return std::string(KindName(control.Kind())) + " " + std::to_string(control.Id()) + " " + why;
}

// Replaces the whole text instead of inserting at the caret. All refusals come before the first
// change, so a refused action leaves even the focus alone.
std::string DialogSession::UserType(Control& control, std::u16string_view text) {
  if (!control.HasEditField()) return Refuse(control, "takes no typing");
  if (!control.Enabled()) return Refuse(control, "is disabled");
  if (control.Kind() == ControlKind::Edit && (control.Style() & ES_READONLY) != 0)
    return Refuse(control, "is read-only");
  SetFocus(&control);
  std::u16string typed;
  for (const char16_t c : text)
    if (!control.IsDigitsOnly() || (c >= u'0' && c <= u'9')) typed.push_back(c);
  // Set directly and not through SetText, which would put the caret at the start and looks up
  // entries for a drop-down list. In a digits-only edit "12a3" arrives as "123", and the
  // notification is sent even if no character was kept.
  control.m_text = std::move(typed);
  control.m_selStart = control.m_selEnd = Length(control.m_text);
  control.Changed(Change::Text);
  Command(control.Id(), control.Kind() == ControlKind::Edit ? EN_CHANGE : CBN_EDITCHANGE, control.Handle());
  return {};
}

std::string DialogSession::UserSelect(Control& control, int index) {
  if (control.Kind() != ControlKind::ComboBox) return Refuse(control, "has no list");
  if (!control.Enabled()) return Refuse(control, "is disabled");
  if (index < 0 || index >= static_cast<int>(control.Items().size()))
    return Refuse(control, ("has no entry " + std::to_string(index)).c_str());
  SetFocus(&control);
  // SetCurSel is silent towards the dialog, so the notification is sent here, after the new
  // selection is in place. Choosing the entry already selected notifies too.
  control.SetCurSel(index);
  Command(control.Id(), CBN_SELCHANGE, control.Handle());
  return {};
}

// Updates the automatic kinds before sending BN_CLICKED, so the handler reads the new check state.
// Other button types are only notified, and the program sets their check itself. The control must
// belong to this session, since the search for its index has no other end.
void DialogSession::ClickButton(Control& control) {
  if (control.Kind() == ControlKind::CheckBox) {
    const DWORD type = control.Style() & BS_TYPEMASK;
    // An indeterminate box becomes checked.
    if (type == BS_AUTOCHECKBOX) control.SetCheck(control.Check() == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    // Cycles unchecked (0), checked (1), indeterminate (2) and back to unchecked.
    if (type == BS_AUTO3STATE) control.SetCheck((control.Check() + 1) % 3);
  } else if (control.IsAutomaticRadio()) {
    // The group runs from the last WS_GROUP control at or before this one
    // to the next WS_GROUP control.
    size_t index = 0;
    while (m_controls[index].get() != &control) ++index;
    // Example: WS_GROUP on controls 1 and 4, and a click on 3. Going back stops at 1 and going
    // forward stops at 4, so controls 1 to 3 form the group. Without any WS_GROUP before it, the
    // group begins at control 0.
    size_t first = index;
    while (first > 0 && (m_controls[first]->Style() & WS_GROUP) == 0) --first;
    // Starts one past the clicked control, whose own WS_GROUP opens the group and must not close
    // it.
    size_t last = index + 1;
    while (last < m_controls.size() && (m_controls[last]->Style() & WS_GROUP) == 0) ++last;
    for (size_t i = first; i < last; ++i)
      if (m_controls[i]->IsAutomaticRadio()) m_controls[i]->SetCheck(i == index ? BST_CHECKED : BST_UNCHECKED);
  }
  Command(control.Id(), BN_CLICKED, control.Handle());
}

std::string DialogSession::UserClick(Control& control) {
  const ControlKind kind = control.Kind();
  if (kind != ControlKind::PushButton && kind != ControlKind::CheckBox && kind != ControlKind::RadioButton)
    return Refuse(control, "is not a button");
  if (!control.Enabled()) return Refuse(control, "is disabled");
  // The focus moves before the click, so a handler that asks for the focus finds this button.
  SetFocus(&control);
  ClickButton(control);
  return {};
}

std::string DialogSession::UserStep(Control& control, int delta) {
  if (control.Kind() != ControlKind::UpDown) return Refuse(control, "is not an up-down control");
  if (!control.Enabled()) return Refuse(control, "is disabled");
  if (delta == 0) return Refuse(control, "takes steps of +1 or -1");
  // The dialog is asked before anything moves. The handler gets the header of a larger record, so
  // it can read the position and change iDelta; a nonzero answer cancels the step, which still
  // counts as success for the caller.
  NMUPDOWN record{NMHDR{control.Handle(), static_cast<UINT_PTR>(static_cast<intptr_t>(control.Id())), UDN_DELTAPOS},
                  control.Position(), delta};
  if (Notify(record.hdr) != 0) return {};
  // Both values are read after the handler ran, so its changes to the step or the position take
  // effect.
  int position = control.Position() + record.iDelta;
  const int low = std::min(control.RangeMin(), control.RangeMax());
  const int high = std::max(control.RangeMin(), control.RangeMax());
  // Wrapping goes to the opposite end whatever the overshoot: in 0..10, both 10 + 1 and 8 + 5 land
  // on 0, and 0 - 1 lands on 10. Without UDS_WRAP, SetPosition clamps instead.
  if ((control.Style() & UDS_WRAP) != 0 && (position < low || position > high)) position = position < low ? high : low;
  control.SetPosition(position);
  if ((control.Style() & UDS_SETBUDDYINT) != 0 && control.Buddy() != nullptr) {
    const std::string digits = std::to_string(control.Position());
    // Goes through SetText, so an edit as buddy sends EN_CHANGE. Widening char by char is enough
    // for ASCII digits and a minus sign.
    control.Buddy()->SetText(std::u16string(digits.begin(), digits.end()));
  }
  return {};
}

std::string DialogSession::UserFocus(Control& control) {
  if (!control.CanTakeFocus()) return Refuse(control, "takes no focus");
  if (!control.Enabled()) return Refuse(control, "is disabled");
  SetFocus(&control, true);
  return {};
}

void DialogSession::UserTab() {
  const size_t count = m_controls.size();
  // With nothing focused, starting at the last control makes control 0 the first one tried. With
  // no controls the loop doesn't run, so the wrapped value and the modulo by zero are never used.
  size_t start = count - 1;
  for (size_t i = 0; i < count; ++i)
    if (m_controls[i].get() == m_focus) start = i;
  // The last step returns to the starting control, so a single tab stop is focused again and its
  // text reselected.
  for (size_t step = 1; step <= count; ++step) {
    Control& next = *m_controls[(start + step) % count];
    if ((next.Style() & WS_TABSTOP) != 0 && next.Enabled() && next.CanTakeFocus()) {
      SetFocus(&next, true);
      return;
    }
  }
}

bool DialogSession::UserEnter() {
  // A focused push button takes precedence over the default one. With the focus elsewhere, the
  // first button with the default style is pressed, and the focus stays where it is.
  Control* button = (m_focus != nullptr && m_focus->Kind() == ControlKind::PushButton) ? m_focus : nullptr;
  if (button == nullptr) {
    for (const auto& control : m_controls)
      if (control->IsDefaultButton()) {
        button = control.get();
        break;
      }
  }
  if (button == nullptr) {
    // A dialog without a default button still gets IDOK, so Enter works there too.
    Command(IDOK, BN_CLICKED, nullptr);
    return true;
  }
  if (!button->Enabled()) return false;
  ClickButton(*button);
  return true;
}

// Only sends IDCANCEL; the dialog closes if its handler calls for it. A dialog without a Cancel
// button gets the command as well.
bool DialogSession::UserClose() {
  const Control* cancel = Find(IDCANCEL);
  if (cancel != nullptr && !cancel->Enabled()) return false;
  Command(IDCANCEL, BN_CLICKED, cancel != nullptr ? cancel->Handle() : nullptr);
  return true;
}

void DialogSession::Command(int id, UINT code, HWND) {
  // Notifications during a lockout are dropped, not queued for later. The lockout is a count, so
  // nested locks each need their own unlock.
  if (m_lockout > 0) return;
  m_owner->OnCmdMsg(id, code);
}

LRESULT DialogSession::Notify(NMHDR& header) {
  // 0 is also the answer that lets UserStep go ahead, so a locked-out dialog doesn't stop an
  // up-down from moving.
  if (m_lockout > 0) return 0;
  LRESULT result = 0;
  // UserStep widened the id with its sign into the unsigned idFrom; the casts undo that, so an id
  // of -1 arrives as -1.
  m_owner->OnNotifyMsg(static_cast<int>(static_cast<intptr_t>(header.idFrom)), &header, &result);
  return result;
}

}  // namespace ui
