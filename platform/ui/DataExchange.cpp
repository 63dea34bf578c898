// Data exchange between a dialog's members and its controls.
//
// Numbers are formatted and read without the process locale: a host that
// runs under a decimal-comma locale still sees "12.5" in the fields and
// gets 12.5 back from them.
#include <cassert>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "platform/ui/Dialog.h"
#include "platform/ui/Internal.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Session.h"

namespace ui {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

// The field's text without surrounding blanks, as ASCII; nothing when it
// holds any other character (which no number has).
std::optional<std::string> NumberText(std::u16string_view text) {
  size_t first = 0;
  // An all-blank field gives an empty string, not nullopt, so callers have to test for both.
  size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  std::string ascii;
  for (size_t i = first; i < last; ++i) {
    // Below 0x80 the narrowing cast loses nothing. Any other character, such as a full-width
    // digit, rejects the whole field.
    if (text[i] >= 0x80) return std::nullopt;
    ascii.push_back(static_cast<char>(text[i]));
  }
  return ascii;
}

// An optional sign, then what std::from_chars reads wholly; no "inf",
// "nan" or hexadecimal forms.
std::optional<double> ParseReal(std::u16string_view field) {
  const auto text = NumberText(field);
  if (!text || text->empty()) return std::nullopt;
  const char* first = text->data();
  const char* last = first + text->size();
  bool negative = false;
  // The sign is taken off by hand because std::from_chars accepts a leading minus but no plus.
  if (*first == '+' || *first == '-') {
    negative = *first == '-';
    ++first;
  }
  // Requiring a digit or a point here stops a second sign, as in "+-5", and the words "inf" and
  // "nan", which std::from_chars would otherwise accept.
  if (first == last || !((*first >= '0' && *first <= '9') || *first == '.')) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  // Checking the end position refuses trailing characters: "12,5" stops at the comma and "0x10" at
  // the x. A number too large for a double, such as "1e999", comes back as an error.
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

// The value counts only when ok is set. The negative flag is set as soon as a minus is seen, so it
// can be true for text that then fails to parse.
struct ParsedInteger {
  bool ok = false;
  bool negative = false;
  long long value = 0;
};

ParsedInteger ParseInteger(std::u16string_view field) {
  ParsedInteger parsed;
  const auto text = NumberText(field);
  if (!text || text->empty()) return parsed;
  const char* first = text->data();
  const char* last = first + text->size();
  if (*first == '+' || *first == '-') {
    parsed.negative = *first == '-';
    ++first;
  }
  if (first == last || *first < '0' || *first > '9') return parsed;
  unsigned long long magnitude = 0;
  const auto [end, error] = std::from_chars(first, last, magnitude);
  // The limit makes the conversion and negation in long long safe, yet it is wider than either
  // target type: 4294967296 still passes here. Each caller must therefore check its own range.
  if (error != std::errc() || end != last || magnitude > (1ULL << 32)) return parsed;
  parsed.ok = true;
  parsed.value = parsed.negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return parsed;
}

std::u16string Ascii(const char* first, const char* last) { return std::u16string(first, last); }

// General format drops trailing zeros, so 12.5 shows as "12.5", and it switches to an exponent for
// very large or small values. The buffer has ample room for the 6 or 15 digits requested here, so
// the result's error code isn't examined.
std::u16string FormatGeneral(double value, int significant) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, significant);
  return Ascii(buffer, result.ptr);
}

template <typename Integer>
std::u16string FormatInteger(Integer value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Ascii(buffer, result.ptr);
}

// Sets a field only when its text differs, so an unchanged field keeps its
// selection and sends no change notification.
void Show(Control& control, const std::u16string& text) {
  if (control.Text() != text) control.SetText(text);
}

// The message comes first because Fail throws and never returns. Callers rely on this function not
// returning: they use the parsed value right after it without another test.
[[noreturn]] void Refuse(CDataExchange* pDX, UINT message) {
  AfxMessageBox(message);
  pDX->Fail();
}

}  // namespace

CDataExchange::CDataExchange(CDialog* dialog, bool saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

// The id is recorded before the lookup so that Fail knows which control to focus. The result is
// null when there is no dialog or no such control, and most exchange routines then do nothing.
HWND CDataExchange::PrepareCtrl(int id) {
  m_idLastControl = id;
  m_bEditLastControl = false;
  m_prepared = true;
  const CWnd* item = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(id) : nullptr;
  return item ? item->GetSafeHwnd() : nullptr;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  const HWND handle = PrepareCtrl(id);
  // This has to follow PrepareCtrl, which clears the flag.
  m_bEditLastControl = true;
  return handle;
}

// Focus moves only while saving and only after some control has been prepared, but the exception
// is thrown in every case. It leaves the exchange routine before its assignment, so the refused
// member keeps its old value.
void CDataExchange::Fail() {
  DialogSession* session = m_pDlgWnd ? m_pDlgWnd->Session() : nullptr;
  if (m_bSaveAndValidate && m_prepared && session != nullptr) {
    if (Control* control = session->Find(m_idLastControl)) session->SetFocus(control, m_bEditLastControl);
  }
  throw detail::DataExchangeFailure{};
}

void DDX_Text(CDataExchange* pDX, int id, float& value) {
  Control* control = ControlOfHandle(pDX->PrepareEditCtrl(id));
  if (control == nullptr) return;
  if (!pDX->m_bSaveAndValidate) {
    // Six digits hide the noise of widening: 0.1f shows as "0.1", not 0.100000001. The shown text
    // is also what a later save reads, so 1.2345678f comes back as 1.23457 even if the user never
    // touched the field.
    Show(*control, FormatGeneral(static_cast<double>(value), FLT_DIG));
    return;
  }
  const auto parsed = ParseReal(control->Text());
  // The range is tested on the double, before narrowing. "1e39" is a valid double but exceeds
  // FLT_MAX, and converting it to float would be undefined.
  if (!parsed || std::fabs(*parsed) > static_cast<double>(FLT_MAX)) Refuse(pDX, kMessageParseNumber);
  value = static_cast<float>(*parsed);
}

void DDX_Text(CDataExchange* pDX, int id, double& value) {
  Control* control = ControlOfHandle(pDX->PrepareEditCtrl(id));
  if (control == nullptr) return;
  if (!pDX->m_bSaveAndValidate) {
    Show(*control, FormatGeneral(value, DBL_DIG));
    return;
  }
  const auto parsed = ParseReal(control->Text());
  // No range test is needed, since ParseReal has already refused anything that isn't finite.
  if (!parsed) Refuse(pDX, kMessageParseNumber);
  value = *parsed;
}

void DDX_Text(CDataExchange* pDX, int id, int32_t& value) {
  Control* control = ControlOfHandle(pDX->PrepareEditCtrl(id));
  if (control == nullptr) return;
  if (!pDX->m_bSaveAndValidate) {
    Show(*control, FormatInteger(value));
    return;
  }
  const ParsedInteger parsed = ParseInteger(control->Text());
  // ParseInteger lets through values beyond 32 signed bits, so "2147483648" is refused here rather
  // than wrapping to a negative number.
  if (!parsed.ok || parsed.value < std::numeric_limits<int32_t>::min() ||
      parsed.value > std::numeric_limits<int32_t>::max())
    Refuse(pDX, kMessageParseInteger);
  value = static_cast<int32_t>(parsed.value);
}

void DDX_Text(CDataExchange* pDX, int id, uint32_t& value) {
  Control* control = ControlOfHandle(pDX->PrepareEditCtrl(id));
  if (control == nullptr) return;
  if (!pDX->m_bSaveAndValidate) {
    Show(*control, FormatInteger(value));
    return;
  }
  const ParsedInteger parsed = ParseInteger(control->Text());
  const auto text = NumberText(control->Text());
  // A leading minus is tested before the general check so that "-5" gets the message about
  // unsigned numbers; "-0" is refused too. No negative value gets past this point, which is why
  // the next test needs only an upper bound.
  if (text && !text->empty() && text->front() == '-') Refuse(pDX, kMessageParseUnsigned);
  if (!parsed.ok || parsed.value > std::numeric_limits<uint32_t>::max()) Refuse(pDX, kMessageParseInteger);
  value = static_cast<uint32_t>(parsed.value);
}

void DDX_Text(CDataExchange* pDX, int id, std::u16string& value) {
  Control* control = ControlOfHandle(pDX->PrepareEditCtrl(id));
  if (control == nullptr) return;
  if (pDX->m_bSaveAndValidate)
    value = control->Text();
  else
    Show(*control, value);
}

// On loading, a value other than the unchecked and indeterminate states becomes BST_CHECKED, so a
// member holding 5 or -1 shows as ticked. On saving, the member receives the control's state as it
// is.
void DDX_Check(CDataExchange* pDX, int id, int& value) {
  Control* control = ControlOfHandle(pDX->PrepareCtrl(id));
  if (control == nullptr) return;
  if (pDX->m_bSaveAndValidate)
    value = control->Check();
  else
    control->SetCheck(value == BST_UNCHECKED || value == BST_INDETERMINATE ? value : BST_CHECKED);
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
  // Binding happens once, in whichever direction the exchange first runs; later exchanges find the
  // handle set and leave the object alone. PrepareCtrl isn't called, so the control that Fail
  // would focus stays the one prepared before.
  if (control.m_hWnd != nullptr) return;
  const CWnd* item = pDX->m_pDlgWnd ? pDX->m_pDlgWnd->GetDlgItem(id) : nullptr;
  assert(item != nullptr && "DDX_Control names a control that the template lacks");
  if (item == nullptr) return;
  // From now on GetDlgItem answers the bound object; a temporary that stood
  // for the control until now stays valid until the dialog ends.
  control.Attach(item->GetSafeHwnd());
}

}  // namespace ui
