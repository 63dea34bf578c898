// A dialog of the test's own, once through the scripted backend and once
// through the desktop backend worked with the mouse and the keyboard: the
// handlers must hear the same notifications in the same order, and the
// dialog must end in the same state. Also what the desktop widgets must
// never do on their own: write an up-down's buddy, check a radio button
// without the framework, take a non-digit in a digits-only edit, or let
// keys reach a dialog behind the one in front.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/Scripted.h"
#include "platform/ui/qt/tests/DesktopUser.h"
#include "platform/win/WideText.h"

namespace {

using desktoptest::Window;
using ui::ControlKind;

enum : int {
  kValue = 100,
  kSpin = 101,
  kCheck = 102,
  kRadioA = 103,
  kRadioB = 104,
  kRadioC = 105,
  kList = 106,
  kName = 107,
  kMore = 108,
};

constexpr ui::ControlTemplate kControls[] = {
    {IDOK, ControlKind::PushButton, BS_DEFPUSHBUTTON | WS_TABSTOP, {150, 7, 50, 14}, u"OK"},
    {IDCANCEL, ControlKind::PushButton, BS_PUSHBUTTON | WS_TABSTOP, {150, 24, 50, 14}, u"Cancel"},
    {IDC_STATIC, ControlKind::Static, SS_LEFT, {7, 9, 40, 8}, u"&Value:"},
    {kValue, ControlKind::Edit, ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP, {50, 7, 60, 14}, u""},
    {kSpin, ControlKind::UpDown, UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_ARROWKEYS, {99, 7, 11, 14}, u""},
    {kCheck, ControlKind::CheckBox, BS_AUTOCHECKBOX | WS_TABSTOP, {7, 26, 80, 10}, u"&Check"},
    {kRadioA, ControlKind::RadioButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, {7, 40, 40, 10}, u"A"},
    {kRadioB, ControlKind::RadioButton, BS_AUTORADIOBUTTON, {50, 40, 40, 10}, u"B"},
    {kRadioC, ControlKind::RadioButton, BS_AUTORADIOBUTTON, {93, 40, 40, 10}, u"C"},
    {kList, ControlKind::ComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_GROUP | WS_TABSTOP, {7, 54, 80, 60}, u""},
    {kName, ControlKind::ComboBox, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, {93, 54, 80, 60}, u""},
    {kMore, ControlKind::PushButton, BS_PUSHBUTTON | WS_TABSTOP, {150, 41, 50, 14}, u"&More"},
};

constexpr ui::DialogTemplate kTemplate{
    900, win::Language::English, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, {0, 0, 210, 80},
    u"Notifications", u"MS Shell Dlg", 8, kControls};

class LoggingDialog : public ui::CDialog {
 public:
  LoggingDialog() : CDialog(&kTemplate) {}

  std::vector<std::string> m_log;
  LRESULT m_deltaAnswer = 0;

 protected:
  const ui::MessageMap* GetMessageMap() const override {
    static constexpr ui::MessageMapEntry kEntries[] = {
        ui::OnEditChange<&LoggingDialog::OnChangeValue>(kValue),
        ui::OnDeltaPos<&LoggingDialog::OnDeltaposSpin>(kSpin),
        ui::OnClicked<&LoggingDialog::OnCheck>(kCheck),
        ui::OnClicked<&LoggingDialog::OnRadioA>(kRadioA),
        ui::OnClicked<&LoggingDialog::OnRadioB>(kRadioB),
        ui::OnClicked<&LoggingDialog::OnRadioC>(kRadioC),
        ui::OnSelChange<&LoggingDialog::OnSelchangeList>(kList),
        ui::OnSelChange<&LoggingDialog::OnSelchangeName>(kName),
        ui::OnCommand<&LoggingDialog::OnEditName>(kName, CBN_EDITCHANGE),
        ui::OnClicked<&LoggingDialog::OnMore>(kMore),
    };
    static constexpr ui::MessageMap kMap{&CDialog::GetThisMessageMap, kEntries};
    return &kMap;
  }

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    for (const char16_t* name : {u"A4", u"Letter", u"Legal"}) {
      SendDlgItemMessage(kList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      SendDlgItemMessage(kName, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    SendDlgItemMessage(kList, CB_SETCURSEL, 0);
    SendDlgItemMessage(kSpin, UDM_SETRANGE32, 0, 100);
    SetDlgItemText(kValue, u"42");
    CheckRadioButton(kRadioA, kRadioC, kRadioA);
    m_log.clear();  // what the user does, not what opening did
    return 1;
  }

  // The state the dialog closes with, as its handlers would read it.
  void OnOK() override {
    const ui::DialogSession* session = Session();
    const int focus = session->Focus() != nullptr ? session->Focus()->Id() : 0;
    Log("ok value=" + Text(kValue) + " pos=" + std::to_string(session->Find(kSpin)->Position()) +
        " check=" + std::to_string(IsDlgButtonChecked(kCheck)) +
        " radio=" + std::to_string(GetCheckedRadioButton(kRadioA, kRadioC)) +
        " list=" + std::to_string(SendDlgItemMessage(kList, CB_GETCURSEL)) + " name=" + Text(kName) +
        " focus=" + std::to_string(focus));
    CDialog::OnOK();
  }

 private:
  std::string Text(int id) const { return win::Utf16ToUtf8(GetDlgItemText(id)); }
  void Log(std::string line) { m_log.push_back(std::move(line)); }
  void OnChangeValue() { Log("change " + Text(kValue)); }
  void OnDeltaposSpin(NMUPDOWN* upDown, LRESULT* result) {
    Log("delta " + std::to_string(upDown->iPos) + " " + std::to_string(upDown->iDelta));
    *result = m_deltaAnswer;
  }
  void OnCheck() { Log("check " + std::to_string(IsDlgButtonChecked(kCheck))); }
  void OnRadioA() { Log("radio A"); }
  void OnRadioB() { Log("radio B"); }
  void OnRadioC() { Log("radio C"); }
  void OnSelchangeList() { Log("list " + std::to_string(SendDlgItemMessage(kList, CB_GETCURSEL))); }
  void OnSelchangeName() { Log("name list " + std::to_string(SendDlgItemMessage(kName, CB_GETCURSEL))); }
  void OnEditName() { Log("name typed " + Text(kName)); }
  void OnMore() { Log("more"); }
};

// The same work, as a script says it and as a user does it on the desktop.
ui::Script ScriptedWork() {
  return ui::Script()
      .Type(kValue, u"7")
      .Type(kValue, u"75")
      .Step(kSpin, +1)
      .Step(kSpin, -1)
      .Step(kSpin, -1)
      .Click(kCheck)
      .Click(kCheck)
      .Click(kRadioB)
      .Click(kRadioC)
      .Select(kList, 2)
      .Tab()
      .Type(kName, u"L")
      .Type(kName, u"Le")
      .Type(kName, u"Leg")
      .Select(kName, 1)
      .Click(kMore)
      .Focus(kValue)
      .Enter();
}

void DesktopWork(desktoptest::User& user) {
  const auto step = [&user](std::string what, std::function<void(Window&)> act) {
    user.OnDialog(kTemplate.id, std::move(what), std::move(act));
  };
  step("replace the value, with a letter the edit refuses", [](Window& w) {
    w.ReplaceText(kValue, QStringLiteral("7a5"));
  });
  step("Up in the value steps up", [](Window& w) { w.Key(Qt::Key_Up); });
  step("the lower arrow steps down", [](Window& w) { w.ClickArrow(kSpin, false); });
  step("Down in the value steps down", [](Window& w) { w.Key(Qt::Key_Down); });
  step("click the check box", [](Window& w) { w.Click(kCheck); });
  step("Alt+C clicks it again", [](Window& w) { w.Key(Qt::Key_C, Qt::AltModifier); });
  step("click B", [](Window& w) {
    w.Click(kRadioB);
    desktoptest::ExpectMirrorsSession();
  });
  step("Down moves to C and checks it", [](Window& w) { w.Key(Qt::Key_Down); });
  step("choose Legal in the list", [](Window& w) { w.ChooseWithMouse(kList, 2); });
  step("Tab into the name, type", [](Window& w) {
    w.Key(Qt::Key_Tab);
    w.Type(QStringLiteral("Leg"));
  });
  step("choose Letter for the name", [](Window& w) { w.ChooseWithMouse(kName, 1); });
  step("click More", [](Window& w) { w.Click(kMore); });
  step("Alt+V goes to the value, Enter is OK", [](Window& w) {
    desktoptest::ExpectMirrorsSession();
    // More has the focus and shows as the default; away from buttons OK does.
    EXPECT_TRUE(w.As<QPushButton>(kMore)->isDefault());
    EXPECT_FALSE(w.As<QPushButton>(IDOK)->isDefault());
    w.Key(Qt::Key_V, Qt::AltModifier);
    EXPECT_FALSE(w.As<QPushButton>(kMore)->isDefault());
    EXPECT_TRUE(w.As<QPushButton>(IDOK)->isDefault());
    w.Key(Qt::Key_Return);
  });
}

TEST(DesktopNotifications, TheDesktopDeliversWhatTheScriptDoes) {
  std::vector<std::string> scripted;
  {
    ui::ScriptedBackend backend(ScriptedWork());
    ui::BackendScope scope(backend);
    LoggingDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK) << backend.GetReport().Text();
    EXPECT_FALSE(backend.Failed()) << backend.GetReport().Text();
    scripted = dialog.m_log;
  }
  desktoptest::User user;
  DesktopWork(user);
  user.Start();
  LoggingDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  user.Finish();
  EXPECT_EQ(dialog.m_log, scripted);
  // What the work must have given, so that both cannot agree on nothing.
  ASSERT_FALSE(scripted.empty());
  EXPECT_EQ(scripted.back(), "ok value=75 pos=0 check=0 radio=105 list=2 name=Letter focus=100");
}

TEST(DesktopNotifications, AnUpDownOnlyReportsItsArrows) {
  for (const LRESULT answer : {LRESULT{0}, LRESULT{1}}) {
    SCOPED_TRACE(answer);
    int shownPosition = -1;
    desktoptest::User user;
    user.OnDialog(kTemplate.id, "arrows and keys", [&](Window& w) {
      w.ClickArrow(kSpin, true);
      w.ClickArrow(kSpin, true);
      w.ClickInto(kValue);
      w.Key(Qt::Key_Up);
      w.Key(Qt::Key_Down);
      // The buddy keeps its text: only the dialog writes it.
      EXPECT_EQ(w.Edit(kValue)->text(), QStringLiteral("42"));
      shownPosition = ui::ActiveDialog()->Find(kSpin)->Position();
      w.Key(Qt::Key_Escape);
    });
    user.Start();
    LoggingDialog dialog;
    dialog.m_deltaAnswer = answer;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    user.Finish();
    if (answer == 0) {
      EXPECT_EQ(dialog.m_log, (std::vector<std::string>{"delta 0 1", "delta 1 1", "delta 2 1", "delta 3 -1"}));
      EXPECT_EQ(shownPosition, 2);
    } else {
      // A refused change leaves the position where it was.
      EXPECT_EQ(dialog.m_log, (std::vector<std::string>{"delta 0 1", "delta 0 1", "delta 0 1", "delta 0 -1"}));
      EXPECT_EQ(shownPosition, 0);
    }
  }
}

TEST(DesktopNotifications, ShiftTabWalksBackAndTheCloseBoxCancels) {
  std::vector<int> focus;
  desktoptest::User user;
  user.OnDialog(kTemplate.id, "walk back from OK", [&](Window& w) {
    for (int i = 0; i < 3; ++i) {
      focus.push_back(ui::ActiveDialog()->Focus()->Id());
      w.Key(Qt::Key_Backtab, Qt::ShiftModifier);
    }
    focus.push_back(ui::ActiveDialog()->Focus()->Id());
    // Qt's focus follows the framework's.
    EXPECT_EQ(QApplication::focusWidget(), w.Control(focus.back()));
    w.Widget()->close();
  });
  user.Start();
  LoggingDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  user.Finish();
  // The first control that takes the focus is OK; back from it the walk
  // wraps round to the last one and goes on in template order backwards.
  EXPECT_EQ(focus, (std::vector<int>{IDOK, kMore, kName, kList}));
}

}  // namespace
