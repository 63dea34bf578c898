// Configuration dialogs: the driver's properties dialog (this file) and the
// custom paper dialog it opens (CustomPaperSizeDlg.cpp).
//
// In: the driver's settings record and its paper list, read through the
// driver (properties) or straight from the host library (custom paper).
// Out: on OK, the chosen paper, orientation, resolution and background
// written into the record, then the paper applied to it by the driver; the
// custom paper dialog writes the paper file itself, at once.
// Never: a change of the record before OK, or a message outside a check the
// user can mend; no dialog keeps anything once it has returned.
//
// The paper shown here is only shown: its size follows the unit chosen and
// its margins may be stepped to look at, but OK writes the paper record's
// own margins, and applying the paper derives the page from the paper file
// again. Margins are changed where papers are, in the custom paper dialog.
#include "dialogs/DlgEpsCustom.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "dialogs/CustomPaperSizeDlg.h"
#include "dialogs/PaperRecords.h"
#include "driver/DriverSettings.h"
#include "driver/EPSDriver.h"
#include "driver/Messages.h"
#include "platform/ui/MessageBox.h"
#include "resources/Resources.h"

namespace {

struct ResolutionRow {
  const char16_t* name;
  uint32_t dpi;
};
// The names are the same in every language.
constexpr ResolutionRow kResolutions[] = {
    {u"Custom", 1000},  {u"96  dpi", 96},   {u"150  dpi", 150},   {u"300  dpi", 300},   {u"400  dpi", 400},
    {u"600  dpi", 600}, {u"720  dpi", 720}, {u"1200 dpi", 1200}, {u"2400 dpi", 2400},
};

struct ColourRow {
  const char16_t* name;
  COLORREF colour;
};
constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr ColourRow kColours[] = {
    {u"White", kWhite},       {u"Red", 0x000000FF},  {u"Yellow", 0x0000FFFF},
    {u"Green", 0x0000FF00},   {u"Blue", 0x00FF0000}, {u"None", 0xFFFFFFFF},
};
constexpr int kNoneRow = 5;

// Item data of both lists: the row number, except row 0, which carries this.
constexpr DWORD_PTR kFirstRowData = 0xFFFF;

constexpr int32_t kUnitCount = 3;
const char16_t* const kUnitLabels[kUnitCount] = {u"mm", u"inch", u"pixel"};

constexpr uint32_t kResolutionMinimum = 10;
constexpr uint32_t kResolutionMaximum = 5000;
constexpr LPARAM kMarginRange = 10000;  // UDM_SETRANGE: maximum 10000, minimum 0

// The row an entry's item data names, or -1 for data no row carries.
int RowOf(DWORD_PTR data, size_t rows) {
  if (data == kFirstRowData) return 0;
  return data < rows ? static_cast<int>(data) : -1;
}

template <typename Row, size_t N>
void FillList(ui::CComboBox& list, const Row (&rows)[N]) {
  for (size_t row = 0; row < N; ++row) {
    const int index = list.AddString(rows[row].name);
    list.SetItemData(index, row == 0 ? kFirstRowData : row);
  }
}

int16_t Low16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

// What the dialog reads when it was given no record: the driver's defaults.
const DriverSettings& DefaultRecord() {
  static const DriverSettings record = [] {
    DriverSettings settings;
    InitDefaults(&settings);
    return settings;
  }();
  return record;
}

// A limit of the margin stepping as a whole number of tenths.
uint32_t TruncatedLimit(double limit) {
  const double whole = std::trunc(limit);
  if (!(whole > 0)) return 0;
  if (whole >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(whole);
}

}  // namespace

CDlgEpsCustom::CDlgEpsCustom(ui::CWnd* parent) : ui::CDialog(kTemplateId, parent) {}

CDlgEpsCustom::~CDlgEpsCustom() = default;

const ui::MessageMap* CDlgEpsCustom::GetMessageMap() const {
  static constexpr ui::MessageMapEntry kEntries[] = {
      ui::OnSelChange<&CDlgEpsCustom::OnSelchangeResolution>(kIdResolution),
      ui::OnSelChange<&CDlgEpsCustom::OnSelchangeBackground>(kIdBackground),
      ui::OnSelChange<&CDlgEpsCustom::OnSelchangePaper>(kIdPaper),
      ui::OnDeltaPos<&CDlgEpsCustom::OnDeltaposMarginTop>(kIdMarginTopSpin),
      ui::OnDeltaPos<&CDlgEpsCustom::OnDeltaposMarginBottom>(kIdMarginBottomSpin),
      ui::OnDeltaPos<&CDlgEpsCustom::OnDeltaposMarginRight>(kIdMarginRightSpin),
      ui::OnDeltaPos<&CDlgEpsCustom::OnDeltaposMarginLeft>(kIdMarginLeftSpin),
      ui::OnEditChange<&CDlgEpsCustom::OnChangeCustomResolution>(kIdCustomResolution),
      ui::OnClicked<&CDlgEpsCustom::OnUnitMetric>(kIdMetric),
      ui::OnClicked<&CDlgEpsCustom::OnUnitEnglish>(kIdEnglish),
      ui::OnClicked<&CDlgEpsCustom::OnUnitPixels>(kIdPixels),
      ui::OnClicked<&CDlgEpsCustom::OnCustomizedPaper>(kIdCustomizedPaper),
  };
  static constexpr ui::MessageMap kMap{&ui::CDialog::GetThisMessageMap, kEntries};
  return &kMap;
}

void CDlgEpsCustom::DoDataExchange(ui::CDataExchange* pDX) {
  ui::CDialog::DoDataExchange(pDX);
  ui::DDX_Control(pDX, kIdResolution, m_resolutionList);
  ui::DDX_Control(pDX, kIdCustomResolution, m_customResolution);
  ui::DDX_Control(pDX, kIdPaper, m_paperList);
  ui::DDX_Control(pDX, kIdWidth, m_widthEdit);
  ui::DDX_Control(pDX, kIdHeight, m_heightEdit);
  ui::DDX_Text(pDX, kIdWidth, m_paperWidth);
  ui::DDX_Text(pDX, kIdHeight, m_paperHeight);
  ui::DDX_Control(pDX, kIdBackground, m_backgroundList);
  ui::DDX_Text(pDX, kIdMarginTop, m_marginTop);
  ui::DDX_Text(pDX, kIdMarginBottom, m_marginBottom);
  ui::DDX_Text(pDX, kIdMarginLeft, m_marginLeft);
  ui::DDX_Text(pDX, kIdMarginRight, m_marginRight);
  ui::DDX_Text(pDX, kIdCustomResolution, m_resolution);
  // Armed by OK only, so typing a resolution on the way to a valid one is
  // not interrupted.
  if (pDX->m_bSaveAndValidate && m_checkResolution &&
      (m_resolution < kResolutionMinimum || m_resolution > kResolutionMaximum)) {
    ui::AfxMessageBox(LoadMessage(IDS_RESOLUTION_RANGE), MB_OK);
    m_checkResolution = false;
    pDX->PrepareEditCtrl(kIdCustomResolution);
    pDX->Fail();
  }
  ui::DDX_Control(pDX, kIdMetric, m_metricButton);
  ui::DDX_Control(pDX, kIdMarginTopSpin, m_marginTopSpin);
  ui::DDX_Control(pDX, kIdMarginBottomSpin, m_marginBottomSpin);
  ui::DDX_Control(pDX, kIdMarginLeftSpin, m_marginLeftSpin);
  ui::DDX_Control(pDX, kIdMarginRightSpin, m_marginRightSpin);
}

BOOL CDlgEpsCustom::OnInitDialog() {
  ui::CDialog::OnInitDialog();
  UpdateData(true);
  const DriverSettings& stored = m_settings != nullptr ? *m_settings : DefaultRecord();

  CheckDlgButton(kIdMetric, BST_CHECKED);
  for (const int id : {kIdMarginTopSpin, kIdMarginBottomSpin, kIdMarginLeftSpin, kIdMarginRightSpin})
    SendDlgItemMessage(id, UDM_SETRANGE, 0, kMarginRange);
  for (const int id : {kIdMarginTop, kIdMarginBottom, kIdMarginLeft, kIdMarginRight})
    if (ui::CWnd* edit = GetDlgItem(id)) edit->EnableWindow(false);

  m_paperNumber = stored.devMode.dmPaperSize;
  FillPaperList();
  m_widthEdit.EnableWindow(false);
  m_heightEdit.EnableWindow(false);

  FillList(m_resolutionList, kResolutions);
  // A stored resolution below 1 reads as 300, as it does everywhere else.
  const int32_t storedDpi = SettingsDpi(stored);
  int row = -1;
  for (size_t i = 0; i < std::size(kResolutions) && row < 0; ++i)
    if (static_cast<int64_t>(kResolutions[i].dpi) == storedDpi) row = static_cast<int>(i);
  if (row >= 0) {
    m_resolution = kResolutions[row].dpi;
    m_resolutionList.SetCurSel(row);
    if (row != 0) m_customResolution.EnableWindow(false);
  } else {
    m_resolution = static_cast<uint32_t>(storedDpi);
    m_resolutionList.SetCurSel(0);
  }

  FillList(m_backgroundList, kColours);
  m_background = stored.backgroundColor == 0 ? kWhite : stored.backgroundColor;
  int colourRow = kNoneRow;
  for (size_t i = 0; i < std::size(kColours); ++i)
    if (kColours[i].colour == m_background) {
      colourRow = static_cast<int>(i);
      break;
    }
  // A colour of no row shows as "None" but is kept until another is chosen.
  m_backgroundList.SetCurSel(colourRow);

  UpdateData(false);
  return 1;
}

void CDlgEpsCustom::FillPaperList() {
  m_papers.clear();
  m_paperList.ResetContent();
  const auto papers = dialogs::ReadPaperRecords([&](void* buffer) -> int32_t {
    return m_driver != nullptr ? m_driver->DeviceCapabilities(DC_PAPER_RECORDS, buffer, nullptr) : 0;
  });
  if (!papers) return;

  const DriverSettings& stored = m_settings != nullptr ? *m_settings : DefaultRecord();
  int remembered = -1;
  for (size_t i = 0; i < papers->size(); ++i) {
    const PaperSize& paper = (*papers)[i];
    m_papers.push_back(paper);
    const int index = m_paperList.AddString(dialogs::PaperName(paper));
    m_paperList.SetItemData(index, i);
    if (paper.number == m_paperNumber) {
      remembered = static_cast<int>(i);
      m_landscape = stored.devMode.dmOrientation != DMORIENT_PORTRAIT ? 1 : 0;
    }
  }
  m_paperList.SetCurSel(remembered >= 0 ? remembered : 0);
  if (const PaperSize* paper = SelectedPaper()) {
    ShowPaper(*paper);
    return;
  }
  // No paper to show: nothing of one that was there before stays in view.
  SetUnit(kMetric);
  CheckRadioButton(kIdMetric, kIdPixels, kIdMetric);
  m_paperWidth = m_paperHeight = 0;
  m_marginTop = m_marginBottom = m_marginLeft = m_marginRight = 0;
  UpdateData(false);
}

const PaperSize* CDlgEpsCustom::SelectedPaper() const {
  const int selected = m_paperList.GetCurSel();
  if (selected < 0) return nullptr;
  const DWORD_PTR index = m_paperList.GetItemData(selected);
  return index < m_papers.size() ? &m_papers[index] : nullptr;
}

void CDlgEpsCustom::SetUnit(int32_t unit) {
  m_unit = unit;
  SetDlgItemText(kIdWidthUnit, kUnitLabels[unit]);
  SetDlgItemText(kIdHeightUnit, kUnitLabels[unit]);
}

void CDlgEpsCustom::ConvertSize(const PaperSize& paper, int32_t unit) {
  // Formed in double precision, (tenths x factor) x resolution, then kept in
  // the single-precision fields.
  auto shown = [&](int32_t tenths) -> float {
    switch (unit) {
      case kEnglish: return static_cast<float>(tenths * kInchesPerTenth);
      case kPixels: return static_cast<float>(std::trunc(tenths * kInchesPerTenth * m_resolution));
      default: return static_cast<float>(tenths / 10.0);
    }
  };
  m_paperWidth = shown(paper.width);
  m_paperHeight = shown(paper.height);
}

void CDlgEpsCustom::ShowPaper(const PaperSize& paper) {
  SetUnit(kMetric);
  CheckRadioButton(kIdMetric, kIdPixels, kIdMetric);
  ConvertSize(paper, kMetric);
  m_marginTop = static_cast<uint32_t>(paper.top);
  m_marginBottom = static_cast<uint32_t>(paper.bottom);
  m_marginLeft = static_cast<uint32_t>(paper.left);
  m_marginRight = static_cast<uint32_t>(paper.right);
  UpdateData(false);
}

void CDlgEpsCustom::OnSelchangePaper() {
  if (const PaperSize* paper = SelectedPaper()) {
    m_widthEdit.EnableWindow(false);
    m_heightEdit.EnableWindow(false);
    ShowPaper(*paper);
    return;
  }
  SetUnit(kMetric);
  CheckRadioButton(kIdMetric, kIdPixels, kIdMetric);
  UpdateData(false);
}

void CDlgEpsCustom::OnSelchangeResolution() {
  const int selected = m_resolutionList.GetCurSel();
  if (selected >= 0) {
    const int row = RowOf(m_resolutionList.GetItemData(selected), std::size(kResolutions));
    if (row == 0) {
      m_resolution = kResolutions[0].dpi;
      m_customResolution.EnableWindow(true);
    } else if (row > 0) {
      m_customResolution.EnableWindow(false);
      m_resolution = kResolutions[row].dpi;
    }
  }
  if (m_unit == kPixels)
    if (const PaperSize* paper = SelectedPaper()) ConvertSize(*paper, kPixels);
  UpdateData(false);
}

void CDlgEpsCustom::OnChangeCustomResolution() {
  // A text that does not parse keeps the previous resolution, which the
  // transfer back then puts into the field again.
  UpdateData(true);
  if (m_unit == kPixels)
    if (const PaperSize* paper = SelectedPaper()) ConvertSize(*paper, kPixels);
  UpdateData(false);
}

void CDlgEpsCustom::OnSelchangeBackground() {
  const int selected = m_backgroundList.GetCurSel();
  if (selected >= 0) {
    const int row = RowOf(m_backgroundList.GetItemData(selected), std::size(kColours));
    if (row >= 0) m_background = kColours[row].colour;
  }
  UpdateData(false);
}

void CDlgEpsCustom::OnUnitMetric() {
  SetUnit(kMetric);
  if (const PaperSize* paper = SelectedPaper()) ConvertSize(*paper, kMetric);
  UpdateData(false);
}

void CDlgEpsCustom::OnUnitEnglish() {
  SetUnit(kEnglish);
  if (const PaperSize* paper = SelectedPaper()) ConvertSize(*paper, kEnglish);
  UpdateData(false);
}

void CDlgEpsCustom::OnUnitPixels() {
  SetUnit(kPixels);
  if (const PaperSize* paper = SelectedPaper()) ConvertSize(*paper, kPixels);
  UpdateData(false);
}

void CDlgEpsCustom::StepMargin(uint32_t& margin, const float& shownLength, const NMUPDOWN* upDown,
                               LRESULT* result) {
  UpdateData(true);
  // The limit is the shown length in whatever unit is shown; in Metric it is
  // the paper's length in tenths of a millimetre.
  const double limit = 10.0 * static_cast<double>(shownLength);
  const int delta = upDown != nullptr ? upDown->iDelta : 0;
  if (delta > 0) {
    if (margin < limit && margin < std::numeric_limits<uint32_t>::max())
      margin += 1;
    else
      margin = TruncatedLimit(limit);
  }
  if (delta < 0) margin = margin > 0 ? margin - 1 : 0;
  if (margin > limit) margin = TruncatedLimit(limit);
  UpdateData(false);
  if (result != nullptr) *result = 0;
}

void CDlgEpsCustom::OnDeltaposMarginTop(NMUPDOWN* upDown, LRESULT* result) {
  StepMargin(m_marginTop, m_paperHeight, upDown, result);
}
void CDlgEpsCustom::OnDeltaposMarginBottom(NMUPDOWN* upDown, LRESULT* result) {
  StepMargin(m_marginBottom, m_paperHeight, upDown, result);
}
void CDlgEpsCustom::OnDeltaposMarginLeft(NMUPDOWN* upDown, LRESULT* result) {
  StepMargin(m_marginLeft, m_paperWidth, upDown, result);
}
void CDlgEpsCustom::OnDeltaposMarginRight(NMUPDOWN* upDown, LRESULT* result) {
  StepMargin(m_marginRight, m_paperWidth, upDown, result);
}

void CDlgEpsCustom::OnCustomizedPaper() {
  const std::u16string paperFile = m_driver != nullptr ? m_driver->GetPaperFile() : std::u16string();
  CCustomPaperSizeDlg dialog(paperFile, this);
  if (const PaperSize* paper = SelectedPaper()) dialog.SetPaperNumber(paper->number);
  if (dialog.DoModal() != IDOK) return;
  const int32_t number = dialog.GetPaperNumber();
  if (number >= 0) m_paperNumber = number;
  FillPaperList();
}

void CDlgEpsCustom::OnOK() {
  m_checkResolution = true;
  if (!UpdateData(true)) return;
  if (m_settings != nullptr) {
    DriverSettings& record = *m_settings;
    // With no paper in the list there is none to choose: the record keeps
    // its paper and page, and nothing is applied.
    const PaperSize* paper = SelectedPaper();
    if (paper != nullptr) {
      record.devMode.dmPaperSize = Low16(paper->number);
      record.devMode.dmOrientation = m_landscape != 0 ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    }
    record.backgroundColor = m_background;
    record.devMode.dmPrintQuality = Low16(m_resolution);
    record.devMode.dmYResolution = Low16(m_resolution);
    if (paper != nullptr) {
      record.marginLeft = paper->left;
      record.marginTop = paper->top;
      record.marginRight = paper->right;
      record.marginBottom = paper->bottom;
      // The applied copy no longer matches, so the paper is applied afresh.
      const uint16_t changed = 0xFFFF;
      std::memcpy(reinterpret_cast<uint8_t*>(&record) + kAppliedPaperSizeOffset, &changed, sizeof changed);
      if (m_driver != nullptr) m_driver->ApplyPaper(&record);
    }
  }
  EndDialog(IDOK);
}
