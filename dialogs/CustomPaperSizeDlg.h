// CCustomPaperSizeDlg: the modal dialog (template 102) in which the user
// adds, changes and deletes papers of a paper file.
//
// Contracts:
// - Constructed with the paper file path and the parent window; the path is
//   the last argument of every host paper function the dialog calls.
// - SetPaperNumber before DoModal names the paper to select; after DoModal
//   answered IDOK, GetPaperNumber is the number of the paper that OK added
//   or changed, or -1 when there is none.
// - The paper file changes at once on each successful Delete and on OK, and
//   stays changed whatever the dialog answers; once Delete has been used,
//   Cancel is disabled. The dialog's copy of the paper list lives only while
//   it runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/HostInterface.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

// A length in millimetres as the dialog shows it: rounded to whole tenths,
// halves upward, with at most one decimal and no trailing ".0"
// (17.5 "17.5", 12.34 "12.3", 12.96 "13", -1.5 "-1.5").
std::u16string FormatTenths(double millimetres);

class CCustomPaperSizeDlg : public ui::CDialog {
 public:
  static constexpr UINT kTemplateId = 102;
  // Control ids of the template.
  static constexpr int kIdDelete = 3;
  static constexpr int kIdPaperName = 1003;
  static constexpr int kIdLeft = 1063;
  static constexpr int kIdRight = 1023;
  static constexpr int kIdTop = 3004;
  static constexpr int kIdBottom = 3013;
  static constexpr int kIdValidWidth = 1062;
  static constexpr int kIdValidHeight = 3003;
  static constexpr int kIdLeftSpin = 1010;
  static constexpr int kIdRightSpin = 1024;
  static constexpr int kIdTopSpin = 1015;
  static constexpr int kIdBottomSpin = 1021;
  static constexpr int kIdValidWidthSpin = 1012;
  static constexpr int kIdValidHeightSpin = 1011;

  CCustomPaperSizeDlg(std::u16string_view paperFile, ui::CWnd* parent);
  ~CCustomPaperSizeDlg() override;

  void SetPaperNumber(int32_t number) { m_paperNumber = number; }
  int32_t GetPaperNumber() const { return m_paperNumber < 0 ? -1 : m_paperNumber; }

 protected:
  const ui::MessageMap* GetMessageMap() const override;
  void DoDataExchange(ui::CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

 private:
  void OnClickedDelete();
  void OnClickedOk();
  void OnSelchangePaperName();
  void OnDeltaposTop(NMUPDOWN* upDown, LRESULT* result);
  void OnDeltaposLeft(NMUPDOWN* upDown, LRESULT* result);
  void OnDeltaposHeight(NMUPDOWN* upDown, LRESULT* result);
  void OnDeltaposWidth(NMUPDOWN* upDown, LRESULT* result);
  void OnDeltaposRight(NMUPDOWN* upDown, LRESULT* result);
  void OnDeltaposBottom(NMUPDOWN* upDown, LRESULT* result);

  // One step of a field by its up-down control, within the control's range.
  void Step(ui::CSpinButtonCtrl& upDown, int editId, double& value, const NMUPDOWN* notification,
            LRESULT* result);
  // A number field refused by OK: focus there, whole text selected and shown.
  void FocusNumberField(int editId);
  bool WritePaperFile();
  void ShowMessage(uint32_t id);

  std::u16string m_paperFile;
  int32_t m_paperNumber = -1;
  std::vector<PaperSize> m_papers;  // in the order of list 1003

  // Millimetres, as exchanged with the fields.
  double m_top = 0;
  double m_left = 0;
  double m_right = 0;
  double m_bottom = 0;
  double m_validWidth = 1.0;
  double m_validHeight = 1.0;
  // The same six as loaded from the paper last shown; OK compares with them.
  double m_loadedTop = 0;
  double m_loadedLeft = 0;
  double m_loadedRight = 0;
  double m_loadedBottom = 0;
  double m_loadedWidth = 1.0;
  double m_loadedHeight = 1.0;

  ui::CComboBox m_paperNames;
  ui::CSpinButtonCtrl m_topSpin;
  ui::CSpinButtonCtrl m_leftSpin;
  ui::CSpinButtonCtrl m_validHeightSpin;
  ui::CSpinButtonCtrl m_validWidthSpin;
  ui::CSpinButtonCtrl m_bottomSpin;
  ui::CSpinButtonCtrl m_rightSpin;
};
