#include "dialogs/SaveAs.h"

#include "platform/ui/Window.h"

CDlgSaveAs::CDlgSaveAs(ui::CWnd* parent) : ui::CDialog(IDD, parent) {}

CDlgSaveAs::~CDlgSaveAs() = default;

// No entries of its own: OK and Cancel go to the framework's handlers.
const ui::MessageMap* CDlgSaveAs::GetMessageMap() const {
  static constexpr ui::MessageMap kMap{&ui::CDialog::GetThisMessageMap, {}};
  return &kMap;
}

void CDlgSaveAs::DoDataExchange(ui::CDataExchange* pDX) {
  ui::CDialog::DoDataExchange(pDX);
  ui::DDX_Check(pDX, IDC_DONT_WARN, m_dontWarn);
}

BOOL CDlgSaveAs::OnInitDialog() {
  ui::CDialog::OnInitDialog();
  // Near the pointer, where the user just clicked Save. The dialog is not
  // kept inside the screen.
  POINT cursor{};
  GetCursorPos(&cursor);
  SetWindowPos(nullptr, cursor.x - kPointerOffset, cursor.y - kPointerOffset, 0, 0, SWP_SHOWWINDOW | SWP_NOSIZE);
  return 1;
}
