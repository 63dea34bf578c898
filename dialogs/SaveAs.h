// CDlgSaveAs: the overwrite confirmation that the output-file selection shows
// when the file the user chose exists. Template 4012 of the module's own
// resources ("Plot File Exists"): OK, Cancel, a message and check box 4013,
// "Don't warn me before overwriting plot files.", exchanged with m_dontWarn.
// It opens with its top-left corner 100 pixels left of and above the mouse
// pointer. OK and Cancel are the framework's own; DoModal answers IDOK or
// IDCANCEL (or -1 when the template is missing or no user was there).
#pragma once

#include <cstdint>

#include "platform/ui/Dialog.h"

class CDlgSaveAs : public ui::CDialog {
 public:
  static constexpr UINT IDD = 4012;
  static constexpr int IDC_DONT_WARN = 4013;
  // Where the dialog's corner stands from the mouse pointer, in pixels.
  static constexpr int kPointerOffset = 100;

  explicit CDlgSaveAs(ui::CWnd* parent = nullptr);
  ~CDlgSaveAs() override;

  // 1 when the box is checked: overwrite later files without asking.
  int32_t m_dontWarn = 0;

 protected:
  const ui::MessageMap* GetMessageMap() const override;
  void DoDataExchange(ui::CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
};
