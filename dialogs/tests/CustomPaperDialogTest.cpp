// The custom paper dialog as a user works it, through the scripted backend,
// on a real paper file: what a paper shows, stepping, each check of OK,
// adding and changing papers, Delete, and paper files that cannot be
// written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/CustomPaperSizeDlg.h"
#include "dialogs/tests/DialogTestSupport.h"
#include "driver/Messages.h"
#include "platform/win/Module.h"

namespace {

using dialogtest::Paper;
using Dlg = CCustomPaperSizeDlg;

constexpr char16_t kMarginMessage[] = u"Please enter an positive integer between 0~200";
constexpr char16_t kSizeMessage[] = u"Please enter an positive integer between 1~32767";
constexpr char16_t kLongMessage[] = u"Paper name can not be too long";
constexpr char16_t kEmptyMessage[] = u"Paper name can not be null";
constexpr char16_t kNotFoundMessage[] = u"Specified paper is not existing, can not be deleted";
constexpr char16_t kWriteMessage[] = u"Fail to Modify paper config information";

const Paper kLetter{1, u"Letter", 2159, 2794, 175, 100, 64, 63};
const Paper kA4{9, u"A4", 2100, 2970, 50, 50, 50, 50};
const Paper kLegal{5, u"Legal", 2159, 3556, 0, 0, 0, 0};

struct Outcome {
  INT_PTR result = 0;
  int32_t number = 0;
  ui::Report report;
};

Outcome RunDialog(const std::u16string& paperFile, int32_t select, ui::Script script) {
  Outcome run;
  win::ResourceScope resources(ModuleResourceHandle());
  run.report = dialogtest::RunScripted(std::move(script), [&] {
    CCustomPaperSizeDlg dialog(paperFile, nullptr);
    dialog.SetPaperNumber(select);
    run.result = dialog.DoModal();
    run.number = dialog.GetPaperNumber();
  });
  return run;
}

// The six fields in the order left, right, top, bottom, valid width, height.
std::vector<std::u16string> Fields(const ui::DialogView& view) {
  std::vector<std::u16string> texts;
  for (int id : {Dlg::kIdLeft, Dlg::kIdRight, Dlg::kIdTop, Dlg::kIdBottom, Dlg::kIdValidWidth, Dlg::kIdValidHeight})
    texts.push_back(dialogtest::TextOf(view, id));
  return texts;
}

using Typing = std::vector<std::pair<int, std::u16string>>;

ui::Script Typed(const Typing& typing) {
  ui::Script script;
  for (const auto& [id, text] : typing) script.Type(id, text);
  return script;
}

class CustomPaperDialogTest : public ::testing::Test {
 protected:
  dialogtest::PaperFolder m_folder;
};

TEST_F(CustomPaperDialogTest, ShowsThePaperAskedForAsMarginsAndValidArea) {
  const Paper legalCopy{5, u"Legal copy", 2160, 3560, 10, 20, 30, 40};
  m_folder.WritePapers({kLetter, kA4, kLegal, legalCopy});
  const struct {
    int32_t select;
    int selection;
    std::vector<std::u16string> fields;
  } cases[] = {
      {9, 1, {u"5", u"5", u"5", u"5", u"200", u"287"}},
      {1, 0, {u"6.4", u"6.3", u"17.5", u"10", u"203.2", u"251.9"}},
      {5, 3, {u"3", u"4", u"1", u"2", u"209", u"353"}},  // the last paper of that number
      {777, 0, {u"6.4", u"6.3", u"17.5", u"10", u"203.2", u"251.9"}},
      {-1, 0, {u"6.4", u"6.3", u"17.5", u"10", u"203.2", u"251.9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    const Outcome run = RunDialog(m_folder.PaperFile(), c.select, ui::Script().Close());
    EXPECT_EQ(run.result, IDCANCEL);
    const ui::DialogView* view = run.report.LastView(Dlg::kTemplateId);
    ASSERT_NE(view, nullptr);
    const ui::ControlView& names = dialogtest::ControlOf(*view, Dlg::kIdPaperName);
    EXPECT_EQ(names.items, (std::vector<std::u16string>{u"Letter", u"A4", u"Legal", u"Legal copy"}));
    EXPECT_EQ(names.selection, c.selection);
    EXPECT_EQ(names.text, names.items[static_cast<size_t>(c.selection)]);
    EXPECT_EQ(Fields(*view), c.fields);
  }
  // Closing wrote nothing.
  EXPECT_EQ(m_folder.ReadPapers(), (std::vector<Paper>{kLetter, kA4, kLegal, legalCopy}));
}

TEST_F(CustomPaperDialogTest, UpDownRangesBoundMarginsAndValidArea) {
  m_folder.WritePapers({kA4});
  const Outcome run = RunDialog(m_folder.PaperFile(), 9, ui::Script().Close());
  const ui::DialogView* view = run.report.LastView(Dlg::kTemplateId);
  ASSERT_NE(view, nullptr);
  const struct {
    int id, minimum, maximum;
  } ranges[] = {{Dlg::kIdTopSpin, 0, 200},           {Dlg::kIdLeftSpin, 0, 200},
                {Dlg::kIdRightSpin, 0, 200},         {Dlg::kIdBottomSpin, 0, 200},
                {Dlg::kIdValidHeightSpin, 1, 32767}, {Dlg::kIdValidWidthSpin, 1, 32767}};
  for (const auto& r : ranges) {
    const ui::ControlView& upDown = dialogtest::ControlOf(*view, r.id);
    EXPECT_EQ(upDown.rangeMin, r.minimum) << r.id;
    EXPECT_EQ(upDown.rangeMax, r.maximum) << r.id;
  }
}

TEST_F(CustomPaperDialogTest, StepsOneMillimetreKeepingTheFractionWithinTheRange) {
  m_folder.WritePapers({kA4});
  const struct {
    int upDown, edit;
    const char16_t* typed;
    int delta;
    const char16_t* shown;
  } cases[] = {
      {Dlg::kIdTopSpin, Dlg::kIdTop, u"12.5", +1, u"13.5"},
      {Dlg::kIdTopSpin, Dlg::kIdTop, u"199.5", +1, u"200"},
      {Dlg::kIdTopSpin, Dlg::kIdTop, u"200", +1, u"200"},
      {Dlg::kIdBottomSpin, Dlg::kIdBottom, u"250", -1, u"200"},
      {Dlg::kIdLeftSpin, Dlg::kIdLeft, u"0", -1, u"0"},
      {Dlg::kIdLeftSpin, Dlg::kIdLeft, u"0.5", -1, u"0"},
      {Dlg::kIdRightSpin, Dlg::kIdRight, u"12.34", +1, u"13.3"},
      {Dlg::kIdValidWidthSpin, Dlg::kIdValidWidth, u"1", -1, u"1"},
      {Dlg::kIdValidWidthSpin, Dlg::kIdValidWidth, u"100.25", -1, u"99.3"},
      {Dlg::kIdValidHeightSpin, Dlg::kIdValidHeight, u"32767", +1, u"32767"},
      {Dlg::kIdValidHeightSpin, Dlg::kIdValidHeight, u"0", +1, u"1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(win::Utf16ToUtf8(c.typed) + " step " + std::to_string(c.delta) + " on " +
                 std::to_string(c.upDown));
    const Outcome run = RunDialog(m_folder.PaperFile(), 9,
                              ui::Script().Type(c.edit, c.typed).Step(c.upDown, c.delta).Snapshot().Close());
    const auto snapshots = dialogtest::Snapshots(run.report);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(dialogtest::TextOf(snapshots[0], c.edit), c.shown);
  }
}

TEST_F(CustomPaperDialogTest, OkRefusesEachValueOutOfRangeInOrderWithItsMessageAndFocus) {
  m_folder.WritePapers({kA4});
  const std::string before = m_folder.PaperFileText();
  const struct {
    const char* what;
    Typing typing;
    const char16_t* message;
    int focus;
  } cases[] = {
      {"top above 200", {{Dlg::kIdTop, u"200.5"}}, kMarginMessage, Dlg::kIdTop},
      {"top below 0", {{Dlg::kIdTop, u"-1"}}, kMarginMessage, Dlg::kIdTop},
      {"bottom", {{Dlg::kIdBottom, u"201"}}, kMarginMessage, Dlg::kIdBottom},
      {"left", {{Dlg::kIdLeft, u"-0.1"}}, kMarginMessage, Dlg::kIdLeft},
      {"right", {{Dlg::kIdRight, u"300"}}, kMarginMessage, Dlg::kIdRight},
      {"top before left", {{Dlg::kIdLeft, u"-1"}, {Dlg::kIdTop, u"201"}}, kMarginMessage, Dlg::kIdTop},
      {"bottom before right", {{Dlg::kIdRight, u"-1"}, {Dlg::kIdBottom, u"-1"}}, kMarginMessage, Dlg::kIdBottom},
      {"valid width 0", {{Dlg::kIdValidWidth, u"0"}}, kSizeMessage, Dlg::kIdValidWidth},
      {"valid height above 32767", {{Dlg::kIdValidHeight, u"32767.5"}}, kSizeMessage, Dlg::kIdValidHeight},
      {"margins before size", {{Dlg::kIdValidWidth, u"0"}, {Dlg::kIdRight, u"201"}}, kMarginMessage, Dlg::kIdRight},
      {"width before height", {{Dlg::kIdValidHeight, u"0"}, {Dlg::kIdValidWidth, u"-3"}}, kSizeMessage,
       Dlg::kIdValidWidth},
      {"size before name", {{Dlg::kIdPaperName, u""}, {Dlg::kIdValidHeight, u"0"}}, kSizeMessage,
       Dlg::kIdValidHeight},
      {"name of 51 characters", {{Dlg::kIdPaperName, std::u16string(51, u'n')}}, kLongMessage, Dlg::kIdPaperName},
      {"name of blanks", {{Dlg::kIdPaperName, u"   "}}, kEmptyMessage, Dlg::kIdPaperName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui::Script script = Typed(c.typing);
    script.Click(IDOK).AnswerMessage().Snapshot().Close();
    const Outcome run = RunDialog(m_folder.PaperFile(), 9, std::move(script));
    EXPECT_EQ(run.result, IDCANCEL);  // still open after the message, closed by the user
    EXPECT_EQ(run.report.Messages(), std::vector<std::u16string>{c.message});
    const auto snapshots = dialogtest::Snapshots(run.report);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].focusId, c.focus);
    if (c.focus != Dlg::kIdPaperName) {
      // The refused value is selected whole, ready to be typed over.
      const ui::ControlView& field = dialogtest::ControlOf(snapshots[0], c.focus);
      EXPECT_EQ(field.selectedText, field.text);
      EXPECT_FALSE(field.text.empty());
    }
    EXPECT_EQ(m_folder.PaperFileText(), before);
  }
}

TEST_F(CustomPaperDialogTest, OkAcceptsTheLimits) {
  const struct {
    const char* what;
    Typing typing;
  } cases[] = {
      {"margins of 0", {{Dlg::kIdTop, u"0"}, {Dlg::kIdBottom, u"0"}, {Dlg::kIdLeft, u"0"}, {Dlg::kIdRight, u"0"}}},
      {"margins of 200", {{Dlg::kIdTop, u"200"}, {Dlg::kIdBottom, u"200"}, {Dlg::kIdLeft, u"200"}, {Dlg::kIdRight, u"200"}}},
      {"a valid area of 0.5", {{Dlg::kIdValidWidth, u"0.5"}, {Dlg::kIdValidHeight, u"0.5"}}},
      {"a valid area of 32767", {{Dlg::kIdValidWidth, u"32767"}, {Dlg::kIdValidHeight, u"32767"}}},
      {"a name of 50 characters", {{Dlg::kIdPaperName, std::u16string(50, u'n')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_folder.WritePapers({kA4});
    ui::Script script = Typed(c.typing);
    script.Click(IDOK);
    const Outcome run = RunDialog(m_folder.PaperFile(), 9, std::move(script));
    EXPECT_EQ(run.result, IDOK);
    EXPECT_TRUE(run.report.Messages().empty());
    EXPECT_EQ(run.number, 650);
    EXPECT_EQ(m_folder.ReadPapers().size(), 2u);
  }
}

TEST_F(CustomPaperDialogTest, OkAddsOrChangesThePaperOfTheName) {
  const Paper customA4{651, u"Custom A4", 2100, 2970, 50, 50, 50, 50};
  const Paper ownCustom{700, u"Custom A4", 2100, 2970, 100, 100, 100, 100};
  const struct {
    const char* what;
    std::vector<Paper> papers;
    int32_t select;
    Typing typing;
    std::vector<Paper> after;
    int32_t number;
  } cases[] = {
      {"a changed margin adds a custom paper that keeps the valid area",
       {kLetter, kA4}, 9, {{Dlg::kIdTop, u"6"}},
       {kLetter, kA4, {650, u"Custom A4", 2100, 2980, 60, 50, 50, 50}}, 650},
      {"a custom paper of that name exists: it is changed instead",
       {kLetter, kA4, customA4}, 9, {{Dlg::kIdTop, u"6"}},
       {kLetter, kA4, {651, u"Custom A4", 2100, 2980, 60, 50, 50, 50}}, 651},
      {"a custom paper changed is changed in place, prefixed once",
       {kA4, ownCustom}, 700, {{Dlg::kIdLeft, u"12"}},
       {kA4, {700, u"Custom A4", 2120, 2970, 100, 100, 120, 100}}, 700},
      {"a new name without changes adds a paper of that name, unprefixed",
       {kA4}, 9, {{Dlg::kIdPaperName, u"  Poster "}},
       {kA4, {650, u"Poster", 2100, 2970, 50, 50, 50, 50}}, 650},
      {"another paper's name in any case gives it the values shown",
       {kLetter, kA4}, 9, {{Dlg::kIdPaperName, u"LETTER"}},
       {{1, u"Letter", 2100, 2970, 50, 50, 50, 50}, kA4}, 1},
      {"a margin of 17.5 goes back as 175 tenths",
       {kLetter}, 1, {{Dlg::kIdLeft, u"7"}},
       {kLetter, {650, u"Custom Letter", 2165, 2794, 175, 100, 70, 63}}, 650},
      {"the smallest free number from 650",
       {kA4, {650, u"P650", 1, 1, 0, 0, 0, 0}, {651, u"P651", 1, 1, 0, 0, 0, 0}, {653, u"P653", 1, 1, 0, 0, 0, 0}},
       9, {{Dlg::kIdPaperName, u"New"}},
       {kA4, {650, u"P650", 1, 1, 0, 0, 0, 0}, {651, u"P651", 1, 1, 0, 0, 0, 0}, {653, u"P653", 1, 1, 0, 0, 0, 0},
        {652, u"New", 2100, 2970, 50, 50, 50, 50}}, 652},
      {"tenths rounded halves upward, the sheet from the valid area and margins",
       {kA4}, 9,
       {{Dlg::kIdTop, u"10.04"}, {Dlg::kIdBottom, u"10.05"}, {Dlg::kIdValidWidth, u"199.96"}},
       {kA4, {650, u"Custom A4", 2100, 3071, 100, 101, 50, 50}}, 650},
      {"a change of a tenth counts",
       {kA4}, 9, {{Dlg::kIdTop, u"5.1"}},
       {kA4, {650, u"Custom A4", 2100, 2971, 51, 50, 50, 50}}, 650},
      {"an empty list: the fields' first values",
       {}, -1, {{Dlg::kIdPaperName, u"Poster"}},
       {{650, u"Poster", 10, 10, 0, 0, 0, 0}}, 650},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_folder.WritePapers(c.papers);
    ui::Script script = Typed(c.typing);
    script.Click(IDOK);
    const Outcome run = RunDialog(m_folder.PaperFile(), c.select, std::move(script));
    EXPECT_EQ(run.result, IDOK);
    EXPECT_TRUE(run.report.Messages().empty());
    EXPECT_EQ(m_folder.ReadPapers(), c.after);
    EXPECT_EQ(run.number, c.number);
  }
}

TEST_F(CustomPaperDialogTest, OkWithoutAChangeWritesNothing) {
  // Written by hand: a rewrite would set the columns its own way.
  m_folder.Dir().Write("papers.txt", "9 2100 2970 50 50 50 50 \"A4\"\n1 2159 2794 175 100 64 63 \"Letter\"\n");
  const std::string before = m_folder.PaperFileText();
  const struct {
    const char* what;
    Typing typing;
    int32_t number;
  } cases[] = {
      {"nothing typed", {}, 9},
      {"less than a twentieth of a millimetre", {{Dlg::kIdTop, u"5.04"}}, 9},
      {"the name in another case", {{Dlg::kIdPaperName, u"a4"}}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui::Script script = Typed(c.typing);
    script.Click(IDOK);
    const Outcome run = RunDialog(m_folder.PaperFile(), 9, std::move(script));
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.number, c.number);
    EXPECT_EQ(m_folder.PaperFileText(), before);
  }
}

TEST_F(CustomPaperDialogTest, DeleteRemovesThePaperOfTheNameAndDisablesCancel) {
  const std::vector<Paper> papers{kLetter, kA4, kLegal};
  const struct {
    const char* what;
    int32_t select;
    std::u16string typed;  // empty: the selected paper's name
    std::vector<Paper> after;
    int selection;
    std::vector<std::u16string> messages;
  } cases[] = {
      {"the last selects the one before", 5, u"", {kLetter, kA4}, 1, {}},
      {"one in the middle selects the next", 9, u"", {kLetter, kLegal}, 1, {}},
      {"the first selects the next", 1, u"", {kA4, kLegal}, 0, {}},
      {"names match ignoring case", 1, u"a4", {kLetter, kLegal}, 1, {}},
      {"names are trimmed", 1, u" Legal\t", {kLetter, kA4}, 1, {}},
      {"a name not in the list deletes nothing", 9, u"B5", {kLetter, kA4, kLegal}, 1, {kNotFoundMessage}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_folder.WritePapers(papers);
    std::vector<Paper> afterDelete;
    ui::Script script;
    if (!c.typed.empty()) script.Type(Dlg::kIdPaperName, c.typed);
    script.Click(Dlg::kIdDelete);
    if (!c.messages.empty()) script.AnswerMessage();
    script.Snapshot().Inspect([&](ui::DialogSession&) { afterDelete = m_folder.ReadPapers(); });
    // Escape does nothing now; the dialog is left with OK.
    script.Close().Click(IDOK);
    const Outcome run = RunDialog(m_folder.PaperFile(), c.select, std::move(script));
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.report.Messages(), c.messages);
    EXPECT_EQ(afterDelete, c.after);
    const auto snapshots = dialogtest::Snapshots(run.report);
    ASSERT_EQ(snapshots.size(), 1u);
    const ui::DialogView& view = snapshots[0];
    EXPECT_FALSE(dialogtest::ControlOf(view, IDCANCEL).enabled);
    const ui::ControlView& names = dialogtest::ControlOf(view, Dlg::kIdPaperName);
    EXPECT_EQ(names.selection, c.selection);
    if (c.messages.empty()) {
      // The paper now selected is the one shown.
      const Paper& shown = c.after[static_cast<size_t>(c.selection)];
      EXPECT_EQ(names.text, shown.name);
      EXPECT_EQ(dialogtest::TextOf(view, Dlg::kIdTop), FormatTenths(shown.top / 10.0));
      EXPECT_EQ(dialogtest::TextOf(view, Dlg::kIdValidHeight),
                FormatTenths((shown.height - shown.top - shown.bottom) / 10.0));
    }
  }
}

TEST_F(CustomPaperDialogTest, DeletingTheOnlyPaperLeavesNothingSelectedAndTheFieldsAsTheyWere) {
  m_folder.WritePapers({kLetter});
  std::vector<Paper> afterDelete{kLetter};
  const Outcome run = RunDialog(m_folder.PaperFile(), 1,
                            ui::Script()
                                .Click(Dlg::kIdDelete)
                                .Snapshot()
                                .Inspect([&](ui::DialogSession&) { afterDelete = m_folder.ReadPapers(); })
                                .Close()
                                .Click(IDOK));
  EXPECT_TRUE(afterDelete.empty());
  const auto snapshots = dialogtest::Snapshots(run.report);
  ASSERT_EQ(snapshots.size(), 1u);
  const ui::ControlView& names = dialogtest::ControlOf(snapshots[0], Dlg::kIdPaperName);
  EXPECT_TRUE(names.items.empty());
  EXPECT_EQ(names.selection, CB_ERR);
  EXPECT_EQ(Fields(snapshots[0]), (std::vector<std::u16string>{u"6.4", u"6.3", u"17.5", u"10", u"203.2", u"251.9"}));
  EXPECT_FALSE(dialogtest::ControlOf(snapshots[0], IDCANCEL).enabled);
  // OK then adds the paper named in the field again: the list no longer has it.
  EXPECT_EQ(run.result, IDOK);
  EXPECT_EQ(m_folder.ReadPapers(), (std::vector<Paper>{{650, u"Letter", 2159, 2794, 175, 100, 64, 63}}));
}

TEST_F(CustomPaperDialogTest, APaperFileThatCannotBeWrittenShowsMessage4000) {
  // The paper file's folder is a regular file: the list reads as the host's
  // default one, and no write can succeed, not even as root.
  m_folder.Dir().Write("blocker", "not a folder");
  const std::u16string paperFile = m_folder.Dir().Wide("blocker/papers.txt");
  const struct {
    const char* what;
    ui::Script script;
    INT_PTR result;
    int32_t number;
  } cases[] = {
      {"Delete closes with Cancel", ui::Script().Click(Dlg::kIdDelete).AnswerMessage(), IDCANCEL, 9},
      {"adding closes with Cancel", ui::Script().Type(Dlg::kIdTop, u"6").Click(IDOK).AnswerMessage(), IDCANCEL, 9},
      {"changing closes with OK", ui::Script().Type(Dlg::kIdPaperName, u"Letter").Click(IDOK).AnswerMessage(), IDOK,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = RunDialog(paperFile, 9, c.script);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.report.Messages(), std::vector<std::u16string>{kWriteMessage});
    if (c.result == IDOK) {
      EXPECT_EQ(run.number, c.number);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(m_folder.Dir().Path() / "blocker" / "papers.txt"));
}

TEST_F(CustomPaperDialogTest, APaperNameOf64CharactersIsShownWhole) {
  const std::u16string name(64, u'W');
  m_folder.WritePapers({{9, name, 2100, 2970, 50, 50, 50, 50}});
  const Outcome run = RunDialog(m_folder.PaperFile(), 9, ui::Script().Close());
  const ui::DialogView* view = run.report.LastView(Dlg::kTemplateId);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(dialogtest::ControlOf(*view, Dlg::kIdPaperName).items, std::vector<std::u16string>{name});
}

}  // namespace
