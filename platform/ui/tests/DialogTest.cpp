// A dialog of the test's own, run through the scripted backend as a user
// would use it: data exchange both ways and its failures, every control's
// operations, and the routing of notifications to handlers.
#include <gtest/gtest.h>

#include <clocale>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Scripted.h"
#include "platform/win/Module.h"

namespace {

using ui::ControlKind;

// The scripts in the tests spell these numbers out, as in "type 100" or "select 110 3", so
// changing a value here means changing the scripts too. The three radio ids must stay consecutive,
// because CheckRadioButton and GetCheckedRadioButton work on the range from kRadioA to kRadioC.
enum : int {
  kFloat = 100,
  kDouble = 101,
  kInt = 102,
  kUnsigned = 103,
  kSpin = 104,
  kCheck = 105,
  kRadioA = 106,
  kRadioB = 107,
  kRadioC = 108,
  kPush = 109,
  kList = 110,
  kCombo = 111,
  kDigits = 112,
};

// The order matters. OK comes first and so receives the opening focus. UDS_AUTOBUDDY takes the
// control before it as buddy, so kSpin must directly follow kUnsigned; without UDS_SETBUDDYINT a
// step leaves the buddy's text alone. WS_GROUP on kRadioA opens the radio group and on kPush ends
// it, which keeps the automatic unchecking among the three radio buttons. Neither combo box has
// CBS_SORT, so the strings keep the order in which they are added and the tests can rely on fixed
// indexes.
constexpr ui::ControlTemplate kControls[] = {
    {IDOK, ControlKind::PushButton, BS_DEFPUSHBUTTON | WS_TABSTOP, {150, 7, 50, 14}, u"OK"},
    {IDCANCEL, ControlKind::PushButton, BS_PUSHBUTTON | WS_TABSTOP, {150, 24, 50, 14}, u"Cancel"},
    {IDC_STATIC, ControlKind::Static, SS_LEFT, {7, 9, 40, 8}, u"Float:"},
    {kFloat, ControlKind::Edit, ES_AUTOHSCROLL | WS_TABSTOP, {50, 7, 60, 14}, u""},
    {kDouble, ControlKind::Edit, ES_AUTOHSCROLL | WS_TABSTOP, {50, 24, 60, 14}, u""},
    {kInt, ControlKind::Edit, ES_AUTOHSCROLL | WS_TABSTOP, {50, 41, 60, 14}, u""},
    {kUnsigned, ControlKind::Edit, ES_AUTOHSCROLL | WS_TABSTOP, {50, 58, 60, 14}, u""},
    {kSpin, ControlKind::UpDown, UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_ARROWKEYS, {110, 58, 11, 14}, u""},
    {kCheck, ControlKind::CheckBox, BS_AUTOCHECKBOX | WS_TABSTOP, {7, 75, 80, 10}, u"Check"},
    {kRadioA, ControlKind::RadioButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, {7, 88, 40, 10}, u"A"},
    {kRadioB, ControlKind::RadioButton, BS_AUTORADIOBUTTON, {50, 88, 40, 10}, u"B"},
    {kRadioC, ControlKind::RadioButton, BS_AUTORADIOBUTTON, {93, 88, 40, 10}, u"C"},
    {kPush, ControlKind::PushButton, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP, {150, 41, 50, 14}, u"More..."},
    {kList, ControlKind::ComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, {7, 102, 80, 60}, u""},
    {kCombo, ControlKind::ComboBox, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, {93, 102, 80, 60}, u""},
    {kDigits, ControlKind::Edit, ES_NUMBER | WS_TABSTOP, {7, 120, 40, 14}, u""},
};

// 900 is the id under which the tests look up views in the report and under which FindTestDialog
// offers this template. Position and size are in dialog units, not pixels: the width of 210
// becomes 210 * 6 / 4 = 315 pixels in the placement test.
constexpr ui::DialogTemplate kTemplate{
    900, win::Language::English, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, {0, 0, 210, 140},
    u"Test dialog", u"MS Shell Dlg", 8, kControls};

// Starting values chosen so that formatting and exchange show a difference, plus a log of handler
// calls. The tests change the public members before or during DoModal and read them afterwards, so
// a dialog object must outlive the run that uses it.
class TestDialog : public ui::CDialog {
 public:
  // Hands over the template itself, so opening does not depend on the current resource module;
  // ByIdDialog below takes the other way, by number.
  TestDialog() : CDialog(&kTemplate) {}

  // Has more digits than the field shows: 8.267716 appears as 8.26772. Cancelling must therefore
  // not write the shortened text back.
  float m_float = 8.267716f;
  double m_double = 1.0 / 3.0;
  int32_t m_int = -7;
  uint32_t m_unsigned = 42;
  int m_checked = 1;
  // These three are attached to their windows by DDX_Control and are usable only while the dialog
  // is open; after DoModal their handles are null again.
  ui::CComboBox m_list;
  ui::CComboBox m_combo;
  ui::CSpinButtonCtrl m_spin;

  // One entry per handler call, in the order of the calls, so a test can compare the whole
  // sequence and notice an extra or missing notification.
  std::vector<std::string> m_calls;
  // Handed back by OnDeltaposSpin: 0 lets the step happen, nonzero refuses it. Tests switch it
  // between steps.
  LRESULT m_deltaAnswer = 0;
  // A copy, because the inspecting lambdas look at it after the handler has returned.
  NMUPDOWN m_lastDelta{};

 protected:
  // Links the notification codes and ids to the private handlers, and passes on to CDialog's map
  // what has no entry here. kRadioA is left out on purpose, so that a click on it must leave no
  // trace in m_calls. Both tables are static, since the returned pointer has to outlive the call.
  const ui::MessageMap* GetMessageMap() const override {
    static constexpr ui::MessageMapEntry kEntries[] = {
        ui::OnEditChange<&TestDialog::OnChangeFloat>(kFloat),
        ui::OnSelChange<&TestDialog::OnSelchangeList>(kList),
        ui::OnClicked<&TestDialog::OnRadio>(kRadioB),
        ui::OnClicked<&TestDialog::OnPush>(kPush),
        ui::OnDeltaPos<&TestDialog::OnDeltaposSpin>(kSpin),
    };
    static constexpr ui::MessageMap kMap{&CDialog::GetThisMessageMap, kEntries};
    return &kMap;
  }

  // One function serves both directions: pDX decides whether members fill the controls at opening
  // or controls fill the members on OK. The control bindings come first, then the values. kDigits
  // and the radio buttons take no part, so their state has to be read from a view or a session.
  void DoDataExchange(ui::CDataExchange* pDX) override {
    ui::DDX_Control(pDX, kList, m_list);
    ui::DDX_Control(pDX, kCombo, m_combo);
    ui::DDX_Control(pDX, kSpin, m_spin);
    ui::DDX_Text(pDX, kFloat, m_float);
    ui::DDX_Text(pDX, kDouble, m_double);
    ui::DDX_Text(pDX, kInt, m_int);
    ui::DDX_Text(pDX, kUnsigned, m_unsigned);
    ui::DDX_Check(pDX, kCheck, m_checked);
  }

  BOOL OnInitDialog() override {
    // Must run first: it performs the opening exchange, which attaches m_list, m_combo and m_spin.
    // The calls below would otherwise have no window to work on.
    CDialog::OnInitDialog();
    // "A4" and "a4" differ only in case, which gives the searches in ComboBoxOperations two
    // matches to step between, at indexes 0 and 2.
    for (const char16_t* name : {u"A4", u"Letter", u"a4", u"Legal"}) {
      const int index = m_list.AddString(name);
      // Item data is the index plus 10, so "Legal" at index 3 carries 13 and cannot be confused
      // with its own index.
      m_list.SetItemData(index, static_cast<DWORD_PTR>(index) + 10);
      m_combo.AddString(name);
    }
    m_list.SetCurSel(1);
    m_spin.SetRange(0, 200);
    // Nonzero leaves the choice of the focus to the dialog, which then gives it to the first
    // control able to take it.
    return 1;
  }

 private:
  void OnChangeFloat() { m_calls.push_back("change"); }
  // Reads the selection back from the control, so the entry "select 3" also proves that the new
  // selection is in place before the handler runs.
  void OnSelchangeList() { m_calls.push_back("select " + std::to_string(m_list.GetCurSel())); }
  void OnRadio() { m_calls.push_back("radio"); }
  void OnPush() {
    // Logged before the text is set, because EN_CHANGE arrives inside SetDlgItemText and calls
    // OnChangeFloat at once. The log therefore reads "push", "change".
    m_calls.push_back("push");
    // Programmatic changes: the edit's text sends EN_CHANGE, the selection
    // sends nothing.
    SetDlgItemText(kFloat, u"3");
    // Moves the selection to index 0 without an entry "select 0" in the log.
    m_list.SetCurSel(0);
  }
  // Called before the position changes: iPos is still the old position and iDelta the proposed
  // step. The value put in *result decides whether the step is carried out.
  void OnDeltaposSpin(NMUPDOWN* upDown, LRESULT* result) {
    m_calls.push_back("delta");
    m_lastDelta = *upDown;
    *result = m_deltaAnswer;
  }
};

// Keeps the backend, and with it the report, alive after the dialog has ended. Views and messages
// that a test points to belong to this object, so it must be held as long as they are used.
struct Run {
  ui::ScriptedBackend backend;
  INT_PTR result = 0;
};

// Runs the dialog with a script in the text form.
std::unique_ptr<Run> RunScript(TestDialog& dialog, std::string_view script) {
  auto run = std::make_unique<Run>();
  const ui::ScriptParseResult parsed = ui::ParseScript(script);
  // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function that returns
  // void.
  EXPECT_EQ(parsed.error, "");
  run->backend.Append(parsed.actions);
  // The scope must be in place before DoModal, which then runs against this backend. It ends when
  // the function returns, while the backend itself lives on in the heap object handed to the
  // caller.
  ui::BackendScope scope(run->backend);
  run->result = dialog.DoModal();
  return run;
}

TEST(DialogTest, OpeningShowsTheMembersInTheirFormats) {
  TestDialog dialog;
  // "close" ends the dialog as its close button would, hence IDCANCEL without a click on Cancel.
  const auto run = RunScript(dialog, "snapshot\nclose\n");
  EXPECT_EQ(run->result, IDCANCEL);
  // Fatal if missing, because the lines below dereference the view.
  const ui::DialogView* view = run->backend.GetReport().LastView(900);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Find(kFloat)->text, u"8.26772");            // six significant digits
  EXPECT_EQ(view->Find(kDouble)->text, u"0.333333333333333");  // fifteen
  EXPECT_EQ(view->Find(kInt)->text, u"-7");
  EXPECT_EQ(view->Find(kUnsigned)->text, u"42");
  EXPECT_EQ(view->Find(kCheck)->check, BST_CHECKED);
  const ui::ControlView* list = view->Find(kList);
  EXPECT_EQ(list->items, (std::vector<std::u16string>{u"A4", u"Letter", u"a4", u"Legal"}));
  EXPECT_EQ(list->selection, 1);
  EXPECT_EQ(list->text, u"Letter");
  const ui::ControlView* spin = view->Find(kSpin);
  // No id is given for the buddy anywhere; it follows from the order of the template, where
  // kUnsigned stands just before kSpin.
  EXPECT_EQ(spin->buddyId, kUnsigned);
  EXPECT_EQ(spin->rangeMin, 0);
  EXPECT_EQ(spin->rangeMax, 200);
  // The first control that takes the focus gets it.
  EXPECT_EQ(view->focusId, IDOK);
  // Cancel leaves the members as they were.
  EXPECT_EQ(dialog.m_int, -7);
  // The bound objects let go of their windows with the dialog.
  EXPECT_EQ(dialog.m_list.GetSafeHwnd(), nullptr);
}

TEST(DialogTest, OkTransfersTheFieldsIntoTheMembers) {
  TestDialog dialog;
  // The inputs lie at the edges of what is accepted: blanks around a number, an exponent, a
  // leading plus sign, and 4000000000, which is above the signed limit of 2147483647 but below the
  // unsigned one of 4294967295. "click 1" is IDOK.
  const auto run = RunScript(dialog,
                             "type 100 \" 2.5e1 \"\ntype 101 \"-0.125\"\ntype 102 \"+12\"\n"
                             "type 103 \"4000000000\"\nuncheck 105\nclick 1\n");
  EXPECT_EQ(run->result, IDOK);
  EXPECT_FALSE(run->backend.Failed()) << run->backend.GetReport().Text();
  EXPECT_EQ(dialog.m_float, 25.0f);
  // Exact comparison is fine here, because 0.125 is a power of two and has no rounding error in
  // binary; the same holds for 25.
  EXPECT_EQ(dialog.m_double, -0.125);
  EXPECT_EQ(dialog.m_int, 12);
  EXPECT_EQ(dialog.m_unsigned, 4000000000u);
  EXPECT_EQ(dialog.m_checked, 0);
}

TEST(DialogTest, AFieldThatDoesNotParseShowsTheFrameworkMessageAndTakesTheFocus) {
  // The message depends on the kind of field and, for the unsigned one, on the kind of failure:
  // "-3" is an integer with a disallowed sign, while "x" is no integer at all. 3000000000 has the
  // right form but exceeds the 32-bit signed range, and "1,5" fails because the decimal sign is a
  // point.
  const struct {
    int id;
    const char* text;
    const char16_t* message;
  } cases[] = {
      {kFloat, "abc", u"Please enter a number."},
      {kFloat, "", u"Please enter a number."},
      {kFloat, "1e39", u"Please enter a number."},  // beyond single precision
      {kDouble, "1,5", u"Please enter a number."},
      {kDouble, "inf", u"Please enter a number."},
      {kInt, "1.5", u"Please enter an integer."},
      {kInt, "3000000000", u"Please enter an integer."},
      {kUnsigned, "-3", u"Please enter zero or a positive integer."},
      {kUnsigned, "x", u"Please enter an integer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.text);
    TestDialog dialog;
    // The refused OK leaves the dialog running, so the script must answer the message and then
    // close the dialog itself. The result is therefore IDCANCEL although OK was clicked.
    const std::string script = "type " + std::to_string(c.id) + " \"" + c.text +
                               "\"\nclick 1\nmessage ok\nsnapshot\nclose\n";
    const auto run = RunScript(dialog, script);
    const ui::Report& report = run->backend.GetReport();
    EXPECT_FALSE(report.failed) << report.Text();
    EXPECT_EQ(run->result, IDCANCEL);
    // Exactly one message: a single bad field must not be reported twice.
    ASSERT_EQ(report.Messages().size(), 1u);
    EXPECT_EQ(report.Messages()[0], c.message);
    // The snapshot after the message: still open, focus and selection on
    // the field.
    const ui::DialogView* view = nullptr;
    // Picks the last snapshot the script asked for. Events of other kinds can carry a view too,
    // such as the one at opening, and would not show the state after the message.
    for (const ui::ReportEvent& event : report.events)
      if (event.kind == ui::ReportEvent::Kind::Snapshot) view = &*event.view;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->focusId, c.id);
    // The whole text is selected, so the next typing replaces it. For the empty input both sides
    // are empty.
    EXPECT_EQ(view->Find(c.id)->selectedText, view->Find(c.id)->text);
    EXPECT_EQ(dialog.m_int, -7);
  }
}

TEST(DialogTest, NotificationsReachTheirHandlersOnlyWhereWindowsSendsThem) {
  TestDialog dialog;
  const auto run = RunScript(dialog,
                             "type 100 \"5\"\n"   // user typing: EN_CHANGE
                             "select 110 3\n"     // user choice: CBN_SELCHANGE
                             "click 107\n"        // radio B: BN_CLICKED
                             "click 106\n"        // radio A: no handler
                             "click 109\n"        // SetDlgItemText: EN_CHANGE; SetCurSel: nothing
                             "snapshot\nclose\n");
  EXPECT_FALSE(run->backend.Failed()) << run->backend.GetReport().Text();
  // UpdateData at opening sets the float's text without a notification.
  EXPECT_EQ(dialog.m_calls, (std::vector<std::string>{"change", "select 3", "radio", "push", "change"}));
  const ui::DialogView* view = run->backend.GetReport().LastView(900);
  // The click on A unchecked B, although A has no handler: the buttons switch by themselves within
  // their group.
  EXPECT_EQ(view->Find(kRadioA)->check, BST_CHECKED);
  EXPECT_EQ(view->Find(kRadioB)->check, BST_UNCHECKED);
  // The user's choice of 3 was replaced by OnPush, which set 0.
  EXPECT_EQ(view->Find(kList)->selection, 0);
  EXPECT_EQ(view->Find(kFloat)->text, u"3");
  EXPECT_EQ(view->focusId, kPush);
}

// The position runs 0, 1, 1, 0, 0: one step up, one refused step down, one accepted, and one
// stopped at the lower end of the range. The lambdas run between the steps while DoModal is
// active, and capture the dialog by reference.
TEST(DialogTest, UpDownOffersTheChangeAndTakesItOnlyWhenAllowed) {
  TestDialog dialog;
  ui::ScriptedBackend backend(ui::Script()
                                  .Step(kSpin, +1)
                                  .Inspect([&](ui::DialogSession& session) {
                                    EXPECT_EQ(session.Find(kSpin)->Position(), 1);
                                    EXPECT_EQ(dialog.m_lastDelta.iPos, 0);
                                    EXPECT_EQ(dialog.m_lastDelta.iDelta, 1);
                                    EXPECT_EQ(dialog.m_lastDelta.hdr.idFrom, static_cast<UINT_PTR>(kSpin));
                                    // Takes effect from the next step on; the step just inspected
                                    // has already been carried out.
                                    dialog.m_deltaAnswer = 1;
                                  })
                                  .Step(kSpin, -1)
                                  .Inspect([&](ui::DialogSession& session) {
                                    EXPECT_EQ(session.Find(kSpin)->Position(), 1);  // refused
                                    EXPECT_EQ(dialog.m_lastDelta.iDelta, -1);
                                    dialog.m_deltaAnswer = 0;
                                  })
                                  .Step(kSpin, -1)
                                  .Step(kSpin, -1)  // at the minimum: still offered, kept at 0
                                  .Inspect([&](ui::DialogSession& session) {
                                    EXPECT_EQ(session.Find(kSpin)->Position(), 0);
                                    EXPECT_EQ(dialog.m_lastDelta.iPos, 0);
                                    // The buddy's text is the dialog's business.
                                    EXPECT_EQ(session.Find(kUnsigned)->Text(), u"42");
                                  })
                                  .Close());
  ui::BackendScope scope(backend);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // Four steps, four offers: the refused one and the one at the minimum reach the handler as well.
  EXPECT_EQ(std::count(dialog.m_calls.begin(), dialog.m_calls.end(), "delta"), 4);
}

TEST(DialogTest, ComboBoxOperations) {
  TestDialog dialog;
  ui::ScriptedBackend backend(ui::Script()
                                  .Inspect([&](ui::DialogSession&) {
                                    ui::CComboBox& list = dialog.m_list;
                                    // Whole strings, case ignored, after the start, wrapping round.
                                    EXPECT_EQ(list.FindStringExact(-1, u"A4"), 0);
                                    // The search begins after the given index, so starting at 0
                                    // skips "A4" itself and finds "a4" at 2. Starting at 2 passes
                                    // "Legal", wraps round and arrives at 0.
                                    EXPECT_EQ(list.FindStringExact(0, u"A4"), 2);
                                    EXPECT_EQ(list.FindStringExact(2, u"a4"), 0);
                                    EXPECT_EQ(list.FindStringExact(-1, u"LETTER"), 1);
                                    EXPECT_EQ(list.FindStringExact(-1, u"Lett"), CB_ERR);
                                    EXPECT_EQ(list.GetItemData(3), 13u);
                                    // Index 9 does not exist. The error value is CB_ERR converted
                                    // to the unsigned type.
                                    EXPECT_EQ(list.GetItemData(9), static_cast<DWORD_PTR>(-1));
                                    // Removing before the selection moves it; removing it clears it.
                                    EXPECT_EQ(list.DeleteString(0), 3);
                                    // DeleteString returns the number of strings left, here 3 of
                                    // 4. "Letter" moved from index 1 to 0 and the selection went
                                    // with it.
                                    EXPECT_EQ(list.GetCurSel(), 0);
                                    EXPECT_EQ(list.GetWindowText(), u"Letter");
                                    EXPECT_EQ(list.DeleteString(0), 2);
                                    EXPECT_EQ(list.GetCurSel(), CB_ERR);
                                    EXPECT_EQ(list.GetWindowText(), u"");
                                    // Two strings remain, "a4" and "Legal", so 5 and 7 are both
                                    // out of range.
                                    EXPECT_EQ(list.DeleteString(5), CB_ERR);
                                    EXPECT_EQ(list.SetCurSel(7), CB_ERR);
                                    // The combo box's edit field follows a selection, and typing
                                    // leaves the selection as it is.
                                    ui::CComboBox& combo = dialog.m_combo;
                                    combo.SetCurSel(1);
                                    EXPECT_EQ(combo.GetWindowText(), u"Letter");
                                  })
                                  .Type(kCombo, u" My paper ")
                                  .Inspect([&](ui::DialogSession&) {
                                    // The blanks at both ends are kept; the edit field returns
                                    // exactly what was typed.
                                    EXPECT_EQ(dialog.m_combo.GetWindowText(), u" My paper ");
                                    EXPECT_EQ(dialog.m_combo.GetCurSel(), 1);
                                    // -1 removes the selection and empties the edit field, typed
                                    // text included.
                                    dialog.m_combo.SetCurSel(-1);
                                    EXPECT_EQ(dialog.m_combo.GetWindowText(), u"");
                                    // The same operations as Windows messages.
                                    const LRESULT found =
                                        dialog.m_combo.SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                                   reinterpret_cast<LPARAM>(u"legal"));
                                    EXPECT_EQ(found, 3);
                                    // The message packs both limits into one value: the low word
                                    // is the upper limit and the high word the lower. 10000 fits
                                    // in the low word, so the range becomes 0 to 10000.
                                    dialog.m_spin.SendMessage(UDM_SETRANGE, 0, 10000);
                                    // Set to -1 beforehand, so that a lower limit of 0 proves
                                    // GetRange wrote it.
                                    int low = -1, high = -1;
                                    dialog.m_spin.GetRange(low, high);
                                    EXPECT_EQ(low, 0);
                                    EXPECT_EQ(high, 10000);
                                  })
                                  .Close());
  ui::BackendScope scope(backend);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_FALSE(backend.Failed()) << backend.GetReport().Text();
}

TEST(DialogTest, ControlStateOperationsThroughWindowObjects) {
  TestDialog dialog;
  ui::ScriptedBackend backend(ui::Script()
                                  .Inspect([&](ui::DialogSession& session) {
                                    ui::CWnd* edit = dialog.GetDlgItem(kInt);
                                    // No member is bound to kInt, so the object comes from
                                    // GetDlgItem itself and has to be of the class that fits the
                                    // control; the cast further down relies on it. A failure here
                                    // leaves the lambda, not the whole test.
                                    ASSERT_NE(dynamic_cast<ui::CEdit*>(edit), nullptr);
                                    EXPECT_EQ(dialog.GetDlgItem(kList), &dialog.m_list);  // the bound object
                                    EXPECT_EQ(dialog.GetDlgItem(999), nullptr);
                                    // The return value tells whether the window was disabled
                                    // before the call, so false is right for a field that was
                                    // enabled.
                                    EXPECT_FALSE(edit->EnableWindow(false));
                                    EXPECT_FALSE(edit->IsWindowEnabled());
                                    // 0 to -1 selects the whole text and also scrolls the caret
                                    // into view, which is checked through the session below.
                                    static_cast<ui::CEdit*>(edit)->SetSel(0, -1);
                                    edit->SetFocus();
                                    EXPECT_EQ(ui::CWnd::GetFocus(), edit);
                                    dialog.CheckRadioButton(kRadioA, kRadioC, kRadioC);
                                    EXPECT_EQ(dialog.GetCheckedRadioButton(kRadioA, kRadioC), kRadioC);
                                    EXPECT_EQ(session.Find(kInt)->SelectedText(), u"-7");
                                    EXPECT_TRUE(session.Find(kInt)->CaretScrolledIntoView());
                                  })
                                  .Type(kDigits, u"1-2a3")
                                  .Snapshot()
                                  .Close());
  ui::BackendScope scope(backend);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  const ui::Report& report = backend.GetReport();
  const ui::DialogView* view = report.LastView(900);
  EXPECT_FALSE(view->Find(kInt)->enabled);
  EXPECT_EQ(view->Find(kRadioC)->check, BST_CHECKED);
  EXPECT_EQ(view->Find(kDigits)->text, u"123");  // digits only: the others refused
  // The refused characters of one typing are gathered into a single note: of "1-2a3", the "-" and
  // the "a".
  EXPECT_NE(report.Text().find("note: edit 112 takes digits only and refused \"-a\""), std::string::npos)
      << report.Text();
}

TEST(DialogTest, NumbersKeepTheirPointUnderADecimalCommaLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied into a string, because the next setlocale call may overwrite the buffer behind the
  // pointer.
  const std::string saved = previous ? previous : "C";
  // A failed setlocale leaves the locale unchanged, so skipping here needs no restoring.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  TestDialog dialog;
  dialog.m_float = 12.5f;
  const auto run = RunScript(dialog, "type 101 \"0.75\"\nclick 1\n");
  // Restored before the checks, so that the German locale does not carry over into other tests.
  std::setlocale(LC_ALL, saved.c_str());
  // The first event holds the view at opening, formatted while the comma locale was active.
  // Locale-dependent formatting would give "12,5".
  EXPECT_EQ(run->backend.GetReport().events.front().view->Find(kFloat)->text, u"12.5");
  EXPECT_EQ(dialog.m_double, 0.75);
}

// A module with a template and a string of its own: the dialog and the
// message come from whichever module is the current resource module.
const char16_t* FindTestString(win::Language, uint32_t id) { return id == 7 ? u"Seven from the module" : nullptr; }
// The template travels as an untyped pointer, so what is returned here must really be a
// ui::DialogTemplate.
const void* FindTestDialog(win::Language, uint32_t id) { return id == 900 ? &kTemplate : nullptr; }
const win::ModuleResources kTestModule{"TEST.vex", &FindTestString, &FindTestDialog};

// Opens by resource number, so DoModal depends on the resource module current at that moment. The
// message box appears during OnInitDialog, which is why the script answers a message before it
// clicks OK.
class ByIdDialog : public ui::CDialog {
 public:
  ByIdDialog() : CDialog(900u) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    ui::AfxMessageBox(7u);
    return 1;
  }
};

TEST(DialogTest, TemplatesAndStringsComeFromTheCurrentResourceModule) {
  ui::ScriptedBackend backend(ui::Script().AnswerMessage().Click(IDOK));
  ui::BackendScope scope(backend);
  {
    ByIdDialog dialog;
    // The failure comes before OnInitDialog, so no message is shown and the script's actions are
    // still there for the second dialog.
    EXPECT_EQ(dialog.DoModal(), -1);  // the current module has no such template
  }
  const HMODULE module = win::RegisterModuleResources(&kTestModule);
  ASSERT_NE(module, nullptr);
  {
    // Makes the module current for this block only. It has to end before the module is
    // unregistered below.
    win::ResourceScope resources(module);
    ByIdDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
  }
  EXPECT_EQ(win::CurrentResourceModule(), nullptr);
  win::UnregisterModuleResources(module);
  EXPECT_EQ(backend.GetReport().Messages(), (std::vector<std::u16string>{u"Seven from the module"}));
}

TEST(DialogTest, AHostWindowWrappedAsParentIsLeftAsItWas) {
  // An invented value that stands for a window of a host program; nothing behind it may be used as
  // a real window.
  const HWND host = reinterpret_cast<HWND>(uintptr_t{0xABC0});
  ui::CWnd parent;
  ASSERT_TRUE(parent.Attach(host));
  // While attached, the handle leads back to this very object instead of a temporary one.
  EXPECT_EQ(ui::CWnd::FromHandle(host), &parent);
  EXPECT_FALSE(ui::CWnd().Attach(nullptr));
  parent.SetWindowText(u"ignored");  // not one of ours: nothing happens
  EXPECT_FALSE(IsWindow(host));
  {
    TestDialog dialog;
    ui::ScriptedBackend backend(ui::Script().Close());
    ui::BackendScope scope(backend);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  }
  // Gives the handle back and leaves the object empty, so the destructor of parent has no foreign
  // window to deal with.
  EXPECT_EQ(parent.Detach(), host);
  EXPECT_EQ(parent.GetSafeHwnd(), nullptr);
  // A temporary wrapper of a foreign handle is a plain window object.
  ui::CWnd* temporary = ui::CWnd::FromHandle(host);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(temporary->GetSafeHwnd(), host);
  EXPECT_EQ(temporary->GetWindowText(), u"");
}

TEST(DialogTest, OverwriteConfirmationStandsNearThePointer) {
  // What CDlgSaveAs does in OnInitDialog, on the framework's stand-ins.
  class Placed : public ui::CDialog {
   public:
    Placed() : CDialog(&kTemplate, ui::CWnd::FromHandle(GetDesktopWindow())) {}
    BOOL OnInitDialog() override {
      CDialog::OnInitDialog();
      POINT cursor{};
      GetCursorPos(&cursor);
      // The zero width and height are ignored because of SWP_NOSIZE. With the pointer at (500,
      // 400) the corner lands at (400, 300).
      SetWindowPos(nullptr, cursor.x - 100, cursor.y - 100, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
      return 1;
    }
  };
  Placed dialog;
  ui::ScriptedBackend backend(ui::Script().Close());
  // Must be set before DoModal, since the position is read while the dialog opens.
  backend.SetCursorPos(POINT{500, 400});
  ui::BackendScope scope(backend);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // The first event already shows the moved dialog, so the opening view is taken after
  // OnInitDialog.
  const RECT placement = backend.GetReport().events.front().view->placement;
  EXPECT_EQ(placement.left, 400);
  EXPECT_EQ(placement.top, 300);
  EXPECT_EQ(placement.right - placement.left, 210 * 6 / 4);  // size kept
  RECT desktop{};
  EXPECT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
  EXPECT_EQ(desktop.right, 1920);
}

}  // namespace
