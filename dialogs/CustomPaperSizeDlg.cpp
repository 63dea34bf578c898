// The custom paper dialog.
//
// The paper file keeps whole sheets in tenths of a millimetre; the dialog
// shows margins and the valid area (the sheet less its margins) in
// millimetres with one decimal, and turns them back into tenths on OK. A
// paper is found by its name: OK changes the paper of that name in place,
// or adds one under a fresh number when no paper has it. Values changed
// from a paper that was shown mark the result as custom with the
// language's prefix, so editing "A4" yields "Custom A4" and leaves A4 alone.
#include "dialogs/CustomPaperSizeDlg.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "dialogs/PaperRecords.h"
#include "driver/Messages.h"
#include "platform/ui/MessageBox.h"
#include "resources/Resources.h"

using dialogs::PaperName;
using dialogs::TrimWhiteSpace;

namespace {

constexpr int kMarginMinimum = 0;
constexpr int kMarginMaximum = 200;
constexpr int kValidMinimum = 1;
constexpr int kValidMaximum = 32767;
constexpr size_t kNameLimit = 50;

std::u16string Digits(double integral) {
  char buffer[400];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, integral, std::chars_format::fixed, 0).ptr;
  return std::u16string(buffer, end);
}

// A length in millimetres as whole tenths, halves upward.
int32_t Tenths(double millimetres) { return static_cast<int32_t>(std::floor(10.0 * millimetres + 0.5)); }

}  // namespace

std::u16string FormatTenths(double millimetres) {
  const bool negative = millimetres < 0;
  const double tenths = std::floor(10.0 * std::fabs(millimetres) + 0.5);
  const double whole = std::floor(tenths / 10.0);
  const double digit = tenths - 10.0 * whole;
  std::u16string text = Digits(whole);
  if (digit != 0) {
    text.push_back(u'.');
    text.push_back(static_cast<char16_t>(u'0' + static_cast<int>(digit)));
  }
  if (negative && tenths != 0) text.insert(text.begin(), u'-');
  return text;
}

CCustomPaperSizeDlg::CCustomPaperSizeDlg(std::u16string_view paperFile, ui::CWnd* parent)
    : ui::CDialog(kTemplateId, parent), m_paperFile(paperFile) {}

CCustomPaperSizeDlg::~CCustomPaperSizeDlg() = default;

const ui::MessageMap* CCustomPaperSizeDlg::GetMessageMap() const {
  static constexpr ui::MessageMapEntry kEntries[] = {
      ui::OnClicked<&CCustomPaperSizeDlg::OnClickedDelete>(kIdDelete),
      ui::OnClicked<&CCustomPaperSizeDlg::OnClickedOk>(IDOK),
      ui::OnSelChange<&CCustomPaperSizeDlg::OnSelchangePaperName>(kIdPaperName),
      ui::OnDeltaPos<&CCustomPaperSizeDlg::OnDeltaposTop>(kIdTopSpin),
      ui::OnDeltaPos<&CCustomPaperSizeDlg::OnDeltaposLeft>(kIdLeftSpin),
      ui::OnDeltaPos<&CCustomPaperSizeDlg::OnDeltaposHeight>(kIdValidHeightSpin),
      ui::OnDeltaPos<&CCustomPaperSizeDlg::OnDeltaposWidth>(kIdValidWidthSpin),
      ui::OnDeltaPos<&CCustomPaperSizeDlg::OnDeltaposRight>(kIdRightSpin),
      ui::OnDeltaPos<&CCustomPaperSizeDlg::OnDeltaposBottom>(kIdBottomSpin),
  };
  static constexpr ui::MessageMap kMap{&ui::CDialog::GetThisMessageMap, kEntries};
  return &kMap;
}

void CCustomPaperSizeDlg::DoDataExchange(ui::CDataExchange* pDX) {
  ui::CDialog::DoDataExchange(pDX);
  ui::DDX_Control(pDX, kIdPaperName, m_paperNames);
  ui::DDX_Text(pDX, kIdTop, m_top);
  ui::DDX_Text(pDX, kIdLeft, m_left);
  ui::DDX_Text(pDX, kIdRight, m_right);
  ui::DDX_Text(pDX, kIdBottom, m_bottom);
  ui::DDX_Text(pDX, kIdValidWidth, m_validWidth);
  ui::DDX_Text(pDX, kIdValidHeight, m_validHeight);
  ui::DDX_Control(pDX, kIdTopSpin, m_topSpin);
  ui::DDX_Control(pDX, kIdLeftSpin, m_leftSpin);
  ui::DDX_Control(pDX, kIdValidHeightSpin, m_validHeightSpin);
  ui::DDX_Control(pDX, kIdValidWidthSpin, m_validWidthSpin);
  ui::DDX_Control(pDX, kIdBottomSpin, m_bottomSpin);
  ui::DDX_Control(pDX, kIdRightSpin, m_rightSpin);
}

BOOL CCustomPaperSizeDlg::OnInitDialog() {
  ui::CDialog::OnInitDialog();
  UpdateData(true);

  m_topSpin.SetRange(kMarginMinimum, kMarginMaximum);
  m_leftSpin.SetRange(kMarginMinimum, kMarginMaximum);
  m_rightSpin.SetRange(kMarginMinimum, kMarginMaximum);
  m_bottomSpin.SetRange(kMarginMinimum, kMarginMaximum);
  m_validHeightSpin.SetRange(kValidMinimum, kValidMaximum);
  m_validWidthSpin.SetRange(kValidMinimum, kValidMaximum);

  const auto papers = dialogs::ReadPaperRecords([&](void* buffer) {
    return HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, buffer, nullptr, m_paperFile.c_str());
  });
  if (!papers) return 1;  // no buffer for the list: the dialog opens with an empty one

  int remembered = -1;
  for (size_t i = 0; i < papers->size(); ++i) {
    const PaperSize& paper = (*papers)[i];
    m_papers.push_back(paper);
    m_paperNames.AddString(PaperName(paper));
    if (paper.number == m_paperNumber) remembered = static_cast<int>(i);
  }
  m_paperNames.SetCurSel(remembered >= 0 ? remembered : 0);
  OnSelchangePaperName();
  return 1;
}

void CCustomPaperSizeDlg::OnSelchangePaperName() {
  UpdateData(true);
  const int selected = m_paperNames.GetCurSel();
  if (selected < 0 || static_cast<size_t>(selected) >= m_papers.size()) return;
  const PaperSize& paper = m_papers[static_cast<size_t>(selected)];

  auto load = [&](int id, double& field, double& loaded, double millimetres) {
    field = loaded = millimetres;
    SetDlgItemText(id, FormatTenths(millimetres));
  };
  // The valid area in whole tenths first; 64 bits, so no record's values
  // can overflow the difference.
  const auto validWidth = int64_t{paper.width} - paper.left - paper.right;
  const auto validHeight = int64_t{paper.height} - paper.top - paper.bottom;
  load(kIdLeft, m_left, m_loadedLeft, paper.left / 10.0);
  load(kIdRight, m_right, m_loadedRight, paper.right / 10.0);
  load(kIdTop, m_top, m_loadedTop, paper.top / 10.0);
  load(kIdBottom, m_bottom, m_loadedBottom, paper.bottom / 10.0);
  load(kIdValidWidth, m_validWidth, m_loadedWidth, static_cast<double>(validWidth) / 10.0);
  load(kIdValidHeight, m_validHeight, m_loadedHeight, static_cast<double>(validHeight) / 10.0);

  std::u16string name;
  m_paperNames.GetLBText(selected, name);
  if (m_paperNames.GetWindowText() != name) m_paperNames.SetWindowText(name);
}

void CCustomPaperSizeDlg::Step(ui::CSpinButtonCtrl& upDown, int editId, double& value,
                               const NMUPDOWN* notification, LRESULT* result) {
  int lo = 0;
  int hi = 0;
  upDown.GetRange(lo, hi);
  UpdateData(true);
  // One millimetre a step whatever the control proposes, so a held arrow
  // that the control speeds up still steps.
  const int delta = notification != nullptr ? notification->iDelta : 0;
  double v = value;
  if (delta > 0) v = hi > v ? v + 1 : hi;
  if (delta < 0) v = lo < v ? v - 1 : lo;
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  SetDlgItemText(editId, FormatTenths(v));
  if (result != nullptr) *result = 0;
}

void CCustomPaperSizeDlg::OnDeltaposTop(NMUPDOWN* upDown, LRESULT* result) {
  Step(m_topSpin, kIdTop, m_top, upDown, result);
}
void CCustomPaperSizeDlg::OnDeltaposLeft(NMUPDOWN* upDown, LRESULT* result) {
  Step(m_leftSpin, kIdLeft, m_left, upDown, result);
}
void CCustomPaperSizeDlg::OnDeltaposHeight(NMUPDOWN* upDown, LRESULT* result) {
  Step(m_validHeightSpin, kIdValidHeight, m_validHeight, upDown, result);
}
void CCustomPaperSizeDlg::OnDeltaposWidth(NMUPDOWN* upDown, LRESULT* result) {
  Step(m_validWidthSpin, kIdValidWidth, m_validWidth, upDown, result);
}
void CCustomPaperSizeDlg::OnDeltaposRight(NMUPDOWN* upDown, LRESULT* result) {
  Step(m_rightSpin, kIdRight, m_right, upDown, result);
}
void CCustomPaperSizeDlg::OnDeltaposBottom(NMUPDOWN* upDown, LRESULT* result) {
  Step(m_bottomSpin, kIdBottom, m_bottom, upDown, result);
}

void CCustomPaperSizeDlg::ShowMessage(uint32_t id) { ui::AfxMessageBox(LoadMessage(id), MB_OK); }

void CCustomPaperSizeDlg::FocusNumberField(int editId) {
  ui::CWnd* edit = GetDlgItem(editId);
  if (edit == nullptr) return;
  edit->SetFocus();
  edit->SendMessage(EM_SETSEL, 0, -1);
  edit->SendMessage(EM_SCROLLCARET);
}

bool CCustomPaperSizeDlg::WritePaperFile() {
  return HT_WritePaperFile(m_paperFile.c_str(), m_papers.data(), static_cast<int32_t>(m_papers.size())) != 0;
}

void CCustomPaperSizeDlg::OnClickedDelete() {
  UpdateData(true);
  const std::u16string name = TrimWhiteSpace(m_paperNames.GetWindowText());
  const int found = m_paperNames.FindStringExact(-1, name);
  if (found < 0 || static_cast<size_t>(found) >= m_papers.size()) {
    ShowMessage(IDS_PAPER_NOT_FOUND);
  } else {
    m_paperNames.DeleteString(found);
    m_papers.erase(m_papers.begin() + found);
    if (WritePaperFile()) {
      const int count = m_paperNames.GetCount();
      if (found < count)
        m_paperNames.SetCurSel(found);
      else if (found > 0)
        m_paperNames.SetCurSel(found - 1);
      OnSelchangePaperName();
    } else {
      ShowMessage(IDS_MODIFY_PAPER_FAILED);
      EndDialog(IDCANCEL);
    }
  }
  // What Delete wrote stays written: the dialog is left with OK from now on.
  if (ui::CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->EnableWindow(false);
}

void CCustomPaperSizeDlg::OnClickedOk() {
  if (!UpdateData(true)) return;

  const struct {
    double value;
    int id;
  } margins[] = {{m_top, kIdTop}, {m_bottom, kIdBottom}, {m_left, kIdLeft}, {m_right, kIdRight}};
  for (const auto& margin : margins) {
    if (!(margin.value >= kMarginMinimum && margin.value <= kMarginMaximum)) {
      ShowMessage(IDS_MARGIN_RANGE);
      FocusNumberField(margin.id);
      return;
    }
  }
  const struct {
    double value;
    int id;
  } sizes[] = {{m_validWidth, kIdValidWidth}, {m_validHeight, kIdValidHeight}};
  for (const auto& size : sizes) {
    if (!(size.value > 0 && size.value <= kValidMaximum)) {
      ui::AfxMessageBox(dialogs::FormatMessageNumber(LoadMessage(IDS_POSITIVE_RANGE), kValidMaximum), MB_OK);
      FocusNumberField(size.id);
      return;
    }
  }

  std::u16string name = TrimWhiteSpace(m_paperNames.GetWindowText());
  if (name.size() > kNameLimit || name.empty()) {
    ShowMessage(name.empty() ? IDS_PAPER_NAME_EMPTY : IDS_PAPER_NAME_TOO_LONG);
    m_paperNames.SetFocus();
    return;
  }

  // Values moved by a twentieth of a millimetre or more from the paper shown
  // make the result a custom paper.
  auto moved = [](double loaded, double current) { return std::fabs(loaded - current) + 0.05 >= 0.1; };
  const bool changed = moved(m_loadedTop, m_top) || moved(m_loadedBottom, m_bottom) ||
                       moved(m_loadedLeft, m_left) || moved(m_loadedRight, m_right) ||
                       moved(m_loadedWidth, m_validWidth) || moved(m_loadedHeight, m_validHeight);
  const std::u16string prefix = LoadMessage(IDS_CUSTOM_PREFIX);
  if (changed && !name.starts_with(prefix)) name = prefix + name;

  // The checks above bound every value, so the sums fit 32 bits.
  const int32_t left = Tenths(m_left);
  const int32_t right = Tenths(m_right);
  const int32_t top = Tenths(m_top);
  const int32_t bottom = Tenths(m_bottom);
  const auto width = static_cast<int32_t>(std::floor(10.0 * m_validWidth + right + left + 0.5));
  const auto height = static_cast<int32_t>(std::floor(10.0 * m_validHeight + top + bottom + 0.5));

  const int found = m_paperNames.FindStringExact(-1, name);
  if (found < 0 || static_cast<size_t>(found) >= m_papers.size()) {
    PaperSize paper{};
    dialogs::SetPaperName(paper, name);
    paper.width = width;
    paper.height = height;
    paper.top = top;
    paper.bottom = bottom;
    paper.left = left;
    paper.right = right;
    paper.number = dialogs::SmallestFreePaperNumber(m_papers);
    m_papers.push_back(paper);
    if (!WritePaperFile()) {
      ShowMessage(IDS_MODIFY_PAPER_FAILED);
      EndDialog(IDCANCEL);
      return;
    }
    m_paperNumber = paper.number;
  } else {
    PaperSize& paper = m_papers[static_cast<size_t>(found)];
    const PaperSize before = paper;
    paper.left = left;
    paper.right = right;
    paper.top = top;
    paper.bottom = bottom;
    paper.width = width;
    paper.height = height;
    // The caller reloads the file after OK, so a failed write shows as the
    // paper unchanged there.
    if (std::memcmp(&before, &paper, sizeof paper) != 0 && !WritePaperFile()) ShowMessage(IDS_MODIFY_PAPER_FAILED);
    m_paperNumber = paper.number;
  }
  ui::CDialog::OnOK();
}
