// CDlgEpsCustom: the driver's modal properties dialog (template 101):
// raster resolution, background colour, paper with its size in three units
// and its margins, and the way into the custom paper dialog.
//
// Contracts:
// - Constructed with its parent window; the caller then sets m_driver and
//   m_settings (neither is owned; both must outlive DoModal) and runs it.
// - The settings record changes only on OK, in place; Cancel leaves it as it
//   was, though papers made in the custom paper dialog meanwhile stay in the
//   paper file.
// - Without a driver the dialog offers no papers and OK applies none.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/HostInterface.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

class CEPSDriver;
struct DriverSettings;

class CDlgEpsCustom : public ui::CDialog {
 public:
  static constexpr UINT kTemplateId = 101;
  // Control ids of the template.
  static constexpr int kIdBackground = 3002;
  static constexpr int kIdResolution = 3003;
  static constexpr int kIdCustomResolution = 3004;
  static constexpr int kIdWidthUnit = 3005;
  static constexpr int kIdHeightUnit = 3006;
  static constexpr int kIdMetric = 3007;
  static constexpr int kIdEnglish = 3008;
  static constexpr int kIdPixels = 3010;
  static constexpr int kIdCustomizedPaper = 3011;
  static constexpr int kIdPaper = 1061;
  static constexpr int kIdWidth = 1062;
  static constexpr int kIdHeight = 1063;
  static constexpr int kIdMarginTop = 1005;
  static constexpr int kIdMarginBottom = 1006;
  static constexpr int kIdMarginLeft = 1007;
  static constexpr int kIdMarginRight = 1008;
  static constexpr int kIdMarginTopSpin = 1009;
  static constexpr int kIdMarginBottomSpin = 1013;
  static constexpr int kIdMarginLeftSpin = 1014;
  static constexpr int kIdMarginRightSpin = 1015;

  // Inches per tenth of a millimetre: the single-precision 0.1 widened to
  // double and divided by 25.4, kept as that exact double (not 1/254), so
  // sizes come out as they always have.
  static constexpr double kInchesPerTenth = 0.003937007932681738;

  explicit CDlgEpsCustom(ui::CWnd* parent);
  ~CDlgEpsCustom() override;

  CEPSDriver* m_driver = nullptr;
  DriverSettings* m_settings = nullptr;

 protected:
  const ui::MessageMap* GetMessageMap() const override;
  void DoDataExchange(ui::CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  enum Unit : int32_t { kMetric = 0, kEnglish = 1, kPixels = 2 };

  void OnSelchangeResolution();
  void OnSelchangeBackground();
  void OnSelchangePaper();
  void OnDeltaposMarginTop(NMUPDOWN* upDown, LRESULT* result);
  void OnDeltaposMarginBottom(NMUPDOWN* upDown, LRESULT* result);
  void OnDeltaposMarginRight(NMUPDOWN* upDown, LRESULT* result);
  void OnDeltaposMarginLeft(NMUPDOWN* upDown, LRESULT* result);
  void OnChangeCustomResolution();
  void OnUnitMetric();
  void OnUnitEnglish();
  void OnUnitPixels();
  void OnCustomizedPaper();

  // Reloads the paper list from the driver and shows the paper to select.
  void FillPaperList();
  // Shows one record in Metric units.
  void ShowPaper(const PaperSize& paper);
  // The record of the selected entry of the paper list, or null.
  const PaperSize* SelectedPaper() const;
  // Width and height of `paper` in `unit` into the shown members.
  void ConvertSize(const PaperSize& paper, int32_t unit);
  void SetUnit(int32_t unit);
  void StepMargin(uint32_t& margin, const float& shownLength, const NMUPDOWN* upDown, LRESULT* result);

  int32_t m_landscape = 0;
  std::vector<PaperSize> m_papers;  // in the order of list 1061
  uint32_t m_resolution = 1000;
  float m_paperWidth = 0;
  float m_paperHeight = 0;
  COLORREF m_background = 0;
  int32_t m_unit = kMetric;
  uint32_t m_marginTop = 0;
  uint32_t m_marginBottom = 0;
  uint32_t m_marginLeft = 0;
  uint32_t m_marginRight = 0;
  bool m_checkResolution = false;
  int32_t m_paperNumber = 9;

  ui::CComboBox m_resolutionList;
  ui::CEdit m_customResolution;
  ui::CComboBox m_paperList;
  ui::CEdit m_widthEdit;
  ui::CEdit m_heightEdit;
  ui::CComboBox m_backgroundList;
  ui::CButton m_metricButton;
  ui::CSpinButtonCtrl m_marginTopSpin;
  ui::CSpinButtonCtrl m_marginBottomSpin;
  ui::CSpinButtonCtrl m_marginLeftSpin;
  ui::CSpinButtonCtrl m_marginRightSpin;
};
