// The scripted backend: its script text, its failures (nothing ever waits
// for a user who is not there), its report, and the file dialog.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Scripted.h"
#include "tests/fixtures/TempDir.h"

namespace {

using ui::ControlKind;

constexpr ui::ControlTemplate kControls[] = {
    {IDOK, ControlKind::PushButton, BS_DEFPUSHBUTTON | WS_TABSTOP, {60, 40, 50, 14}, u"OK"},
    {IDCANCEL, ControlKind::PushButton, BS_PUSHBUTTON | WS_TABSTOP, {114, 40, 50, 14}, u"Cancel"},
    {10, ControlKind::Edit, ES_AUTOHSCROLL | WS_TABSTOP, {7, 7, 60, 14}, u"start"},
    {11, ControlKind::PushButton, BS_PUSHBUTTON | WS_TABSTOP, {7, 24, 50, 14}, u"Inner..."},
    {12, ControlKind::PushButton, BS_PUSHBUTTON | WS_TABSTOP, {60, 24, 50, 14}, u"Warn"},
    {13, ControlKind::CheckBox, BS_AUTOCHECKBOX | WS_TABSTOP | WS_DISABLED, {114, 24, 50, 10}, u"Off"},
};
constexpr ui::DialogTemplate kTemplate{
    300, win::Language::English, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, {0, 0, 170, 60},
    u"Outer", u"MS Shell Dlg", 8, kControls};
constexpr ui::DialogTemplate kInnerTemplate{
    301, win::Language::English, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, {0, 0, 170, 60},
    u"Inner", u"MS Shell Dlg", 8, kControls};

class Outer : public ui::CDialog {
 public:
  explicit Outer(const ui::DialogTemplate* source = &kTemplate) : CDialog(source) {}
  INT_PTR m_innerResult = 0;
  int m_warnAnswer = -1;

 protected:
  const ui::MessageMap* GetMessageMap() const override {
    static constexpr ui::MessageMapEntry kEntries[] = {
        ui::OnClicked<&Outer::OnInner>(11),
        ui::OnClicked<&Outer::OnWarn>(12),
    };
    static constexpr ui::MessageMap kMap{&CDialog::GetThisMessageMap, kEntries};
    return &kMap;
  }

 private:
  void OnInner() {
    Outer inner(&kInnerTemplate);
    m_innerResult = inner.DoModal();
  }
  void OnWarn() { m_warnAnswer = ui::AfxMessageBox(u"Careful"); }
};

TEST(ScriptTest, ParsesEveryActionAndNamesTheLineOfAMistake) {
  const ui::ScriptParseResult good = ui::ParseScript(
      "# a comment\n"
      "type 3004 \"5\\\"5\\\\\"\n"
      "select 3003 \"96  dpi\"   # trailing comment\n"
      "select 1061 2\n"
      "step 1009 +1\r\nstep 1009 -1\n"
      "click 1\ncheck 4013\nuncheck 4013\nfocus 1005\nenter\nclose\n"
      "message ok\nfile \"C:\\out\\plan\"\nfile accept\nfile cancel\ncursor 500 -4\nsnapshot\n\n");
  ASSERT_EQ(good.error, "");
  ASSERT_EQ(good.actions.size(), 17u);
  EXPECT_EQ(good.actions[0].text, u"5\"5\\");
  EXPECT_EQ(good.actions[0].line, 2);
  EXPECT_TRUE(good.actions[1].hasText);
  EXPECT_EQ(good.actions[1].text, u"96  dpi");
  EXPECT_EQ(good.actions[2].number, 2);
  EXPECT_EQ(good.actions[4].number, -1);
  EXPECT_EQ(good.actions[12].text, u"C:\\out\\plan");  // a backslash escapes only " and itself
  EXPECT_TRUE(good.actions[14].cancel);
  EXPECT_EQ(good.actions[15].number2, -4);

  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"type 3004 5\n", "line 1: type takes: type ID \"TEXT\""},
      {"click\n", "line 1: click takes: click ID"},
      {"\n\nstep 1009 0\n", "line 3: step takes: step ID +1 or step ID -1"},
      {"type 1 \"open\n", "line 1: a text has no closing quote"},
      {"press 1\n", "line 1: unknown action \"press\""},
      {"message yes\n", "line 1: message takes: message ok"},
      {"file save\n", "line 1: file takes: file \"PATH\", file accept or file cancel"},
  };
  for (const auto& c : bad) {
    const ui::ScriptParseResult parsed = ui::ParseScript(c.text);
    EXPECT_EQ(parsed.error, c.error) << c.text;
    EXPECT_TRUE(parsed.actions.empty());
  }
}

TEST(ScriptTest, ReadsAScriptFile) {
  const fixtures::TempDir dir;
  const std::filesystem::path file = dir.Write("script.txt", "\xEF\xBB\xBFtype 10 \"\xE7\xB4\x99\"\nclick 1\n");
  const ui::ScriptParseResult parsed = ui::ReadScriptFile(file.string());
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.actions.size(), 2u);
  EXPECT_EQ(parsed.actions[0].text, u"紙");
  EXPECT_NE(ui::ReadScriptFile("/nonexistent/script").error, "");
}

TEST(ScriptTest, ARunThatRunsOutOfActionsFailsAndNothingWaits) {
  ui::ScriptedBackend backend(ui::ParseScript("type 10 \"x\"\nclick 11\n").actions);
  ui::BackendScope scope(backend);
  Outer outer;
  EXPECT_EQ(outer.DoModal(), -1);
  EXPECT_EQ(outer.m_innerResult, -1);  // the inner dialog was open when the actions ran out
  const ui::Report& report = backend.GetReport();
  EXPECT_TRUE(report.failed);
  EXPECT_EQ(report.failure, "the script has no action left while dialog 301 \"Inner\" is open");
  // Later dialogs and boxes end at once.
  Outer later;
  EXPECT_EQ(later.DoModal(), -1);
  EXPECT_EQ(ui::AfxMessageBox(u"nobody"), 0);
  ui::CFileDialog file(false, u"*.eps", u"Drawing1.eps", OFN_HIDEREADONLY, u"*.eps|*.eps||");
  EXPECT_EQ(file.DoModal(), IDCANCEL);
}

TEST(ScriptTest, AnActionForAWindowNotInFrontFailsTheScript) {
  const struct {
    const char* script;
    const char* failure;
  } cases[] = {
      {"message ok\n", "line 1: message ok, but no message box shows; dialog 300 \"Outer\" is in front"},
      {"click 12\nclick 1\n", "line 2: click 1, but the message box \"Careful\" is in front"},
      {"click 13\n", "line 1: click 13: check box 13 is disabled"},
      {"type 11 \"x\"\n", "line 1: type 11 \"x\": button 11 takes no typing"},
      {"click 77\n", "line 1: click 77: dialog 300 \"Outer\" has no control 77"},
      {"step 10 +1\n", "line 1: step 10 +1: edit 10 is not an up-down control"},
      {"select 10 0\n", "line 1: select 10 0: edit 10 has no list"},
  };
  for (const auto& c : cases) {
    ui::ScriptedBackend backend(ui::ParseScript(c.script).actions);
    ui::BackendScope scope(backend);
    Outer outer;
    EXPECT_EQ(outer.DoModal(), -1) << c.script;
    EXPECT_EQ(backend.GetReport().failure, c.failure);
  }
}

TEST(ScriptTest, NestedDialogsMessagesAndTheReport) {
  ui::SetAppName(u"vexui test");
  ui::ScriptedBackend backend(ui::ParseScript("click 11\n"
                                              "type 10 \"inner text\"\n"
                                              "enter\n"
                                              "click 12\nmessage ok\n"
                                              "focus 10\n"
                                              "close\n")
                                  .actions);
  ui::BackendScope scope(backend);
  Outer outer;
  EXPECT_EQ(outer.DoModal(), IDCANCEL);
  EXPECT_EQ(outer.m_innerResult, IDOK);
  EXPECT_EQ(outer.m_warnAnswer, IDOK);
  const ui::Report& report = backend.GetReport();
  EXPECT_FALSE(report.failed) << report.Text();
  EXPECT_EQ(report.LastView(301)->Find(10)->text, u"inner text");
  const std::string text = report.Text();
  for (const char* line : {
           "dialog 300 \"Outer\" opened\n  at 832,491 size 255x98\n",
           "  10 edit \"start\"",
           "  13 checkbox \"Off\" disabled\n",
           "> click 11\ndialog 301 \"Inner\" opened\n",
           "dialog 301 \"Inner\" closed with 1 (OK)\n",
           "message box \"vexui test\": \"Careful\"\n> message ok\n",
           "  10 edit \"start\" focused selection \"start\"\n",
           "dialog 300 \"Outer\" closed with 2 (Cancel)\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

TEST(ScriptTest, TabFollowsTheTemplateOrderPastDisabledControls) {
  std::vector<int> focus;
  const auto look = [&](ui::DialogSession& session) { focus.push_back(session.Focus()->Id()); };
  ui::Script script;
  script.Inspect(look);
  for (int i = 0; i < 5; ++i) script.Tab().Inspect(look);
  script.Close();
  ui::ScriptedBackend backend(std::move(script));
  ui::BackendScope scope(backend);
  Outer outer;
  EXPECT_EQ(outer.DoModal(), IDCANCEL);
  EXPECT_EQ(focus, (std::vector<int>{IDOK, IDCANCEL, 10, 11, 12, IDOK}));
}

TEST(ScriptTest, CloseIsRefusedWhileCancelIsDisabled) {
  class Locked : public ui::CDialog {
   public:
    Locked() : CDialog(&kTemplate) {}
    BOOL OnInitDialog() override {
      CDialog::OnInitDialog();
      GetDlgItem(IDCANCEL)->EnableWindow(false);
      return 1;
    }
  };
  ui::ScriptedBackend backend(ui::Script().Close().Enter());
  ui::BackendScope scope(backend);
  Locked dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_NE(backend.GetReport().Text().find("note: close did nothing: Cancel is disabled"), std::string::npos);
}

TEST(ScriptTest, FileDialogRequestAnswerAndCompletion) {
  EXPECT_EQ(ui::ParseFileFilter(u"*.eps|*.eps|*.ps|*.ps|*.*|*.*||").size(), 3u);
  EXPECT_EQ(ui::ParseFileFilter(u"EPS files|*.eps|All|*.*").back().pattern, u"*.*");
  EXPECT_TRUE(ui::ParseFileFilter(u"").empty());

  ui::FileDialogRequest request;
  request.defaultExtension = u"*.eps";
  request.initialFolder = u"/home/u/plots";
  const struct {
    const char16_t* chosen;
    const char16_t* path;
  } cases[] = {
      {u"plan", u"/home/u/plots/plan.eps"},
      {u"plan.ps", u"/home/u/plots/plan.ps"},
      {u"plan.", u"/home/u/plots/plan."},
      {u"/tmp/x/site", u"/tmp/x/site.eps"},
      {u"C:\\out\\plan.EPS", u"C:\\out\\plan.EPS"},
      {u"sub/plan", u"/home/u/plots/sub/plan.eps"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::CompleteChosenPath(c.chosen, request), c.path);
  request.defaultExtension = u"*.*";
  EXPECT_EQ(ui::CompleteChosenPath(u"plan", request), u"/home/u/plots/plan");

  ui::ScriptedBackend backend(ui::Script().AcceptFile().AnswerFile(u"/tmp/out/site.eps").CancelFile());
  ui::BackendScope scope(backend);
  ui::CFileDialog dialog(false, u"*.eps", u"Drawing1.eps", OFN_HIDEREADONLY, u"*.eps|*.eps|*.ps|*.ps|*.*|*.*||",
                         ui::CWnd::FromHandle(GetDesktopWindow()));
  dialog.m_request.initialFolder = u"/data";
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.GetPathName(), u"/data/Drawing1.eps");
  EXPECT_EQ(dialog.GetFileTitle(), u"Drawing1");
  EXPECT_EQ(dialog.GetFileExt(), u"eps");
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.GetPathName(), u"/tmp/out/site.eps");
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  const ui::ReportEvent* last = backend.GetReport().LastFileDialog();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->file->owner, GetDesktopWindow());
  EXPECT_EQ(last->file->flags, OFN_HIDEREADONLY);
  EXPECT_FALSE(last->answer.has_value());
  EXPECT_NE(backend.GetReport().Text().find(
                "save dialog: name \"Drawing1.eps\" extension \"*.eps\" types [\"*.eps\"=\"*.eps\" \"*.ps\"=\"*.ps\" "
                "\"*.*\"=\"*.*\"] flags 0x4 -> \"/tmp/out/site.eps\""),
            std::string::npos)
      << backend.GetReport().Text();
}

}  // namespace
