// The properties dialog as a user works it, opened by the driver's
// ShowProperties on a driver made from a real eps.ini and paper file:
// the stored resolution and colour, the units, margin stepping, OK's writes
// and the paper application after it, Cancel, and the custom paper dialog
// opened from here.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/CustomPaperSizeDlg.h"
#include "dialogs/DlgEpsCustom.h"
#include "dialogs/tests/DialogTestSupport.h"
#include "driver/EPSDriver.h"
#include "driver/Messages.h"
#include "platform/win/Module.h"

namespace {

using dialogtest::Paper;
using Dlg = CDlgEpsCustom;

const Paper kLetter{1, u"Letter", 2159, 2794, 175, 100, 64, 63};
const Paper kA4{9, u"A4", 2100, 2970, 178, 178, 58, 58};
// Margins as long as the sheet: the stepping limits.
const Paper kEdge{20, u"Edge", 100, 200, 200, 0, 0, 100};

constexpr char16_t kResolutionMessage[] = u"Resolution only can be set between 10~5000";

struct Page {
  int32_t number, width, height, left, top, right, bottom;
  bool operator==(const Page&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Page& p) {
  return out << "#" << p.number << " " << p.width << "x" << p.height << " L" << p.left << " T" << p.top << " R"
             << p.right << " B" << p.bottom;
}
Page PageOf(const DriverSettings& s) {
  return {s.paperNumber, s.paperWidth, s.paperHeight, s.marginLeft, s.marginTop, s.marginRight, s.marginBottom};
}

bool SameBytes(const DriverSettings& a, const DriverSettings& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool Applied(const DriverSettings& s) { return std::memcmp(s.appliedDevMode, &s.devMode, sizeof s.devMode) == 0; }

class PropertiesDialogTest : public ::testing::Test {
 protected:
  PropertiesDialogTest() {
    m_folder.WritePapers({kLetter, kA4, kEdge});
    m_driver = std::make_unique<CEPSDriver>(m_folder.SettingsFile(), u"EPS");
  }

  DriverSettings& Record() { return m_driver->m_devMode; }
  // A fresh default record, its paper applied as the driver would have it.
  void ResetRecord() {
    InitDefaults(&Record());
    m_driver->ApplyPaper(&Record());
  }

  ui::Report Show(ui::Script script, HWND parent = nullptr) {
    return dialogtest::RunScripted(std::move(script), [&] { EXPECT_EQ(m_driver->ShowProperties(parent), 1); });
  }

  dialogtest::PaperFolder m_folder;
  std::unique_ptr<CEPSDriver> m_driver;
};

TEST_F(PropertiesDialogTest, OpensWithItsListsAndTheirItemData) {
  std::vector<DWORD_PTR> resolutionData, colourData;
  const ui::Report report = Show(ui::Script()
                                    .Inspect([&](ui::DialogSession& session) {
                                      for (const ui::ListItem& item : session.Find(Dlg::kIdResolution)->Items())
                                        resolutionData.push_back(item.data);
                                      for (const ui::ListItem& item : session.Find(Dlg::kIdBackground)->Items())
                                        colourData.push_back(item.data);
                                    })
                                    .Close());
  const ui::DialogView* view = report.LastView(Dlg::kTemplateId);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(dialogtest::ControlOf(*view, Dlg::kIdResolution).items,
            (std::vector<std::u16string>{u"Custom", u"96  dpi", u"150  dpi", u"300  dpi", u"400  dpi", u"600  dpi",
                                         u"720  dpi", u"1200 dpi", u"2400 dpi"}));
  EXPECT_EQ(dialogtest::ControlOf(*view, Dlg::kIdBackground).items,
            (std::vector<std::u16string>{u"White", u"Red", u"Yellow", u"Green", u"Blue", u"None"}));
  EXPECT_EQ(resolutionData, (std::vector<DWORD_PTR>{0xFFFF, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(colourData, (std::vector<DWORD_PTR>{0xFFFF, 1, 2, 3, 4, 5}));
  EXPECT_EQ(dialogtest::ControlOf(*view, Dlg::kIdPaper).items,
            (std::vector<std::u16string>{u"Letter", u"A4", u"Edge"}));
  EXPECT_EQ(dialogtest::TextOf(*view, Dlg::kIdPaper), u"A4");  // the stored paper 9
  EXPECT_EQ(dialogtest::ControlOf(*view, Dlg::kIdMetric).check, BST_CHECKED);
  for (int id : {Dlg::kIdMarginTop, Dlg::kIdMarginBottom, Dlg::kIdMarginLeft, Dlg::kIdMarginRight, Dlg::kIdWidth,
                 Dlg::kIdHeight})
    EXPECT_FALSE(dialogtest::ControlOf(*view, id).enabled) << id;
  for (int id : {Dlg::kIdMarginTopSpin, Dlg::kIdMarginBottomSpin, Dlg::kIdMarginLeftSpin, Dlg::kIdMarginRightSpin}) {
    EXPECT_EQ(dialogtest::ControlOf(*view, id).rangeMin, 0) << id;
    EXPECT_EQ(dialogtest::ControlOf(*view, id).rangeMax, 10000) << id;
  }
  const std::vector<std::u16string> shown{
      dialogtest::TextOf(*view, Dlg::kIdWidth),        dialogtest::TextOf(*view, Dlg::kIdHeight),
      dialogtest::TextOf(*view, Dlg::kIdMarginTop),    dialogtest::TextOf(*view, Dlg::kIdMarginBottom),
      dialogtest::TextOf(*view, Dlg::kIdMarginLeft),   dialogtest::TextOf(*view, Dlg::kIdMarginRight),
      dialogtest::TextOf(*view, Dlg::kIdWidthUnit),    dialogtest::TextOf(*view, Dlg::kIdHeightUnit)};
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"210", u"297", u"178", u"178", u"58", u"58", u"mm", u"mm"}));
}

TEST_F(PropertiesDialogTest, SelectsTheStoredResolution) {
  const struct {
    int16_t stored;
    const char16_t* selected;
    bool customEnabled;
    const char16_t* custom;
  } cases[] = {
      {300, u"300  dpi", false, u"300"}, {1000, u"Custom", true, u"1000"}, {555, u"Custom", true, u"555"},
      {96, u"96  dpi", false, u"96"},    {2400, u"2400 dpi", false, u"2400"},
      // Below 1 reads as 300, as for every other reader of the record.
      {0, u"300  dpi", false, u"300"},   {-5, u"300  dpi", false, u"300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Record().devMode.dmPrintQuality = c.stored;
    const ui::Report report = Show(ui::Script().Close());
    const ui::DialogView* view = report.LastView(Dlg::kTemplateId);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(dialogtest::TextOf(*view, Dlg::kIdResolution), c.selected);
    EXPECT_EQ(dialogtest::ControlOf(*view, Dlg::kIdCustomResolution).enabled, c.customEnabled);
    EXPECT_EQ(dialogtest::TextOf(*view, Dlg::kIdCustomResolution), c.custom);
  }
}

TEST_F(PropertiesDialogTest, ChoosingCustomSetsTheResolutionTo1000AndAnotherRowDisablesTheField) {
  const ui::Report report = Show(ui::Script()
                                    .Select(Dlg::kIdResolution, u"Custom")
                                    .Snapshot()
                                    .Select(Dlg::kIdResolution, u"96  dpi")
                                    .Snapshot()
                                    .Click(IDOK));
  const auto snapshots = dialogtest::Snapshots(report);
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_TRUE(dialogtest::ControlOf(snapshots[0], Dlg::kIdCustomResolution).enabled);
  EXPECT_EQ(dialogtest::TextOf(snapshots[0], Dlg::kIdCustomResolution), u"1000");
  EXPECT_FALSE(dialogtest::ControlOf(snapshots[1], Dlg::kIdCustomResolution).enabled);
  EXPECT_EQ(dialogtest::TextOf(snapshots[1], Dlg::kIdCustomResolution), u"96");
  EXPECT_EQ(Record().devMode.dmPrintQuality, 96);
  EXPECT_EQ(Record().devMode.dmYResolution, 96);
}

TEST_F(PropertiesDialogTest, OkChecksTheCustomResolutionRange) {
  const struct {
    const char16_t* typed;
    bool accepted;
  } cases[] = {{u"9", false}, {u"10", true}, {u"5000", true}, {u"5001", false}, {u"0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(win::Utf16ToUtf8(c.typed));
    ResetRecord();
    const DriverSettings before = Record();
    bool untouched = false;
    ui::Script script;
    script.Select(Dlg::kIdResolution, u"Custom").Type(Dlg::kIdCustomResolution, c.typed).Click(IDOK);
    if (!c.accepted)
      script.AnswerMessage()
          .Snapshot()
          .Inspect([&](ui::DialogSession&) { untouched = SameBytes(Record(), before); })
          .Close();
    const ui::Report report = Show(std::move(script));
    if (c.accepted) {
      EXPECT_TRUE(report.Messages().empty());
      const auto dpi = static_cast<int16_t>(std::stoi(win::Utf16ToUtf8(c.typed)));
      EXPECT_EQ(Record().devMode.dmPrintQuality, dpi);
      EXPECT_EQ(Record().devMode.dmYResolution, dpi);
    } else {
      EXPECT_EQ(report.Messages(), std::vector<std::u16string>{kResolutionMessage});
      EXPECT_TRUE(untouched);
      EXPECT_TRUE(SameBytes(Record(), before));
      const auto snapshots = dialogtest::Snapshots(report);
      ASSERT_EQ(snapshots.size(), 1u);
      EXPECT_EQ(snapshots[0].focusId, Dlg::kIdCustomResolution);
    }
  }
}

TEST_F(PropertiesDialogTest, ACustomResolutionThatDoesNotParseKeepsThePreviousOne) {
  for (const char16_t* typed : {u"", u"99999999999"}) {
    SCOPED_TRACE(win::Utf16ToUtf8(typed));
    const ui::Report report = Show(ui::Script()
                                      .Select(Dlg::kIdResolution, u"Custom")
                                      .Type(Dlg::kIdCustomResolution, u"640")
                                      .Type(Dlg::kIdCustomResolution, typed)
                                      .AnswerMessage()
                                      .Snapshot()
                                      .Close());
    EXPECT_EQ(report.Messages(), std::vector<std::u16string>{u"Please enter an integer."});
    const auto snapshots = dialogtest::Snapshots(report);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(dialogtest::TextOf(snapshots[0], Dlg::kIdCustomResolution), u"640");
  }
}

TEST_F(PropertiesDialogTest, BackgroundColourShownAndWritten) {
  const struct {
    uint32_t stored;
    const char16_t* chosen;  // null: none chosen
    const char16_t* shown;
    uint32_t written;
  } cases[] = {
      {0, nullptr, u"White", 0x00FFFFFF},
      {0x00FFFFFF, nullptr, u"White", 0x00FFFFFF},
      {0x00FF0000, nullptr, u"Blue", 0x00FF0000},
      {0x0000FFFF, nullptr, u"Yellow", 0x0000FFFF},
      {0xFFFFFFFF, nullptr, u"None", 0xFFFFFFFF},
      // A colour of no row shows "None" and stays unless another is chosen.
      {0x00808080, nullptr, u"None", 0x00808080},
      {0x00808080, u"None", u"None", 0xFFFFFFFF},
      {0x00FFFFFF, u"Red", u"Red", 0x000000FF},
      {0x000000FF, u"White", u"White", 0x00FFFFFF},
      {0, u"Green", u"Green", 0x0000FF00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + (c.chosen ? " " + win::Utf16ToUtf8(c.chosen) : ""));
    ResetRecord();
    Record().backgroundColor = c.stored;
    ui::Script script;
    if (c.chosen) script.Select(Dlg::kIdBackground, c.chosen);
    script.Snapshot().Click(IDOK);
    const ui::Report report = Show(std::move(script));
    const auto snapshots = dialogtest::Snapshots(report);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(dialogtest::TextOf(snapshots[0], Dlg::kIdBackground), c.shown);
    EXPECT_EQ(Record().backgroundColor, c.written);
  }
}

TEST_F(PropertiesDialogTest, ShowsThePaperSizeInEachUnit) {
  const struct {
    const char16_t* paper;
    const char16_t* resolution;  // null: the stored 300 dpi
    int unit;
    const char16_t* width;
    const char16_t* height;
    const char16_t* label;
  } cases[] = {
      {u"A4", nullptr, Dlg::kIdMetric, u"210", u"297", u"mm"},
      {u"A4", nullptr, Dlg::kIdEnglish, u"8.26772", u"11.6929", u"inch"},
      {u"A4", nullptr, Dlg::kIdPixels, u"2480", u"3507", u"pixel"},
      {u"Letter", nullptr, Dlg::kIdEnglish, u"8.5", u"11", u"inch"},
      // Truncated toward zero: 2159 tenths are 8.5000001 inches, 816 pixels at 96 dpi.
      {u"Letter", u"96  dpi", Dlg::kIdPixels, u"816", u"1056", u"pixel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(win::Utf16ToUtf8(c.paper) + " " + std::to_string(c.unit));
    ui::Script script;
    script.Select(Dlg::kIdPaper, c.paper);
    if (c.resolution) script.Select(Dlg::kIdResolution, c.resolution);
    script.Click(c.unit).Snapshot().Close();
    const auto snapshots = dialogtest::Snapshots(Show(std::move(script)));
    ASSERT_EQ(snapshots.size(), 1u);
    const ui::DialogView& view = snapshots[0];
    EXPECT_EQ(dialogtest::TextOf(view, Dlg::kIdWidth), c.width);
    EXPECT_EQ(dialogtest::TextOf(view, Dlg::kIdHeight), c.height);
    EXPECT_EQ(dialogtest::TextOf(view, Dlg::kIdWidthUnit), c.label);
    EXPECT_EQ(dialogtest::TextOf(view, Dlg::kIdHeightUnit), c.label);
  }
}

TEST_F(PropertiesDialogTest, PixelSizesFollowTheResolutionOnlyWhilePixelsAreShown) {
  const struct {
    const char* what;
    int unit;
    ui::Script then;
    const char16_t* width;
  } cases[] = {
      {"pixels, a row", Dlg::kIdPixels, ui::Script().Select(Dlg::kIdResolution, u"96  dpi"), u"793"},
      {"pixels, custom", Dlg::kIdPixels, ui::Script().Select(Dlg::kIdResolution, u"Custom"), u"8267"},
      {"pixels, typed", Dlg::kIdPixels,
       ui::Script().Select(Dlg::kIdResolution, u"Custom").Type(Dlg::kIdCustomResolution, u"600"), u"4960"},
      {"inches, a row", Dlg::kIdEnglish, ui::Script().Select(Dlg::kIdResolution, u"96  dpi"), u"8.26772"},
      {"millimetres, typed", Dlg::kIdMetric,
       ui::Script().Select(Dlg::kIdResolution, u"Custom").Type(Dlg::kIdCustomResolution, u"600"), u"210"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui::Script script;
    script.Click(c.unit);
    script.actions.insert(script.actions.end(), c.then.actions.begin(), c.then.actions.end());
    script.Snapshot().Close();
    const auto snapshots = dialogtest::Snapshots(Show(std::move(script)));
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(dialogtest::TextOf(snapshots[0], Dlg::kIdWidth), c.width);
  }
}

TEST_F(PropertiesDialogTest, AnotherPaperSwitchesBackToMetric) {
  for (int unit : {Dlg::kIdEnglish, Dlg::kIdPixels}) {
    SCOPED_TRACE(unit);
    const auto snapshots =
        dialogtest::Snapshots(Show(ui::Script().Click(unit).Select(Dlg::kIdPaper, u"Letter").Snapshot().Close()));
    ASSERT_EQ(snapshots.size(), 1u);
    const ui::DialogView& view = snapshots[0];
    EXPECT_EQ(dialogtest::TextOf(view, Dlg::kIdWidth), u"215.9");
    EXPECT_EQ(dialogtest::TextOf(view, Dlg::kIdHeight), u"279.4");
    EXPECT_EQ(dialogtest::TextOf(view, Dlg::kIdWidthUnit), u"mm");
    EXPECT_EQ(dialogtest::TextOf(view, Dlg::kIdHeightUnit), u"mm");
    EXPECT_EQ(dialogtest::ControlOf(view, Dlg::kIdMetric).check, BST_CHECKED);
    EXPECT_EQ(dialogtest::ControlOf(view, unit).check, BST_UNCHECKED);
    EXPECT_EQ(dialogtest::TextOf(view, Dlg::kIdMarginTop), u"175");
  }
}

TEST_F(PropertiesDialogTest, MarginsStepBetweenZeroAndTheShownLength) {
  const struct {
    const char16_t* paper;
    int unit;
    int upDown;
    int delta;
    int edit;
    const char16_t* shown;
  } cases[] = {
      {u"Edge", Dlg::kIdMetric, Dlg::kIdMarginTopSpin, +1, Dlg::kIdMarginTop, u"200"},
      {u"Edge", Dlg::kIdMetric, Dlg::kIdMarginBottomSpin, -1, Dlg::kIdMarginBottom, u"0"},
      {u"Edge", Dlg::kIdMetric, Dlg::kIdMarginBottomSpin, +1, Dlg::kIdMarginBottom, u"1"},
      {u"Edge", Dlg::kIdMetric, Dlg::kIdMarginRightSpin, +1, Dlg::kIdMarginRight, u"100"},
      {u"Edge", Dlg::kIdMetric, Dlg::kIdMarginLeftSpin, -1, Dlg::kIdMarginLeft, u"0"},
      // The limit is ten times the length shown, in whatever unit is shown.
      {u"Edge", Dlg::kIdEnglish, Dlg::kIdMarginTopSpin, +1, Dlg::kIdMarginTop, u"7"},
      {u"Edge", Dlg::kIdEnglish, Dlg::kIdMarginTopSpin, -1, Dlg::kIdMarginTop, u"7"},
      {u"Edge", Dlg::kIdPixels, Dlg::kIdMarginRightSpin, -1, Dlg::kIdMarginRight, u"99"},
      {u"A4", Dlg::kIdMetric, Dlg::kIdMarginTopSpin, +1, Dlg::kIdMarginTop, u"179"},
      {u"A4", Dlg::kIdMetric, Dlg::kIdMarginLeftSpin, -1, Dlg::kIdMarginLeft, u"57"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(win::Utf16ToUtf8(c.paper) + " unit " + std::to_string(c.unit) + " up-down " +
                 std::to_string(c.upDown) + " " + std::to_string(c.delta));
    const auto snapshots = dialogtest::Snapshots(
        Show(ui::Script().Select(Dlg::kIdPaper, c.paper).Click(c.unit).Step(c.upDown, c.delta).Snapshot().Close()));
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(dialogtest::TextOf(snapshots[0], c.edit), c.shown);
  }
}

TEST_F(PropertiesDialogTest, SteppedMarginsAreOnlyShown) {
  ResetRecord();
  Show(ui::Script()
          .Step(Dlg::kIdMarginTopSpin, +1)
          .Step(Dlg::kIdMarginTopSpin, +1)
          .Step(Dlg::kIdMarginLeftSpin, -1)
          .Click(IDOK));
  // The paper file's margins, not the stepped ones.
  EXPECT_EQ(PageOf(Record()), (Page{9, 2100, 2970, 58, 178, 58, 178}));
}

TEST_F(PropertiesDialogTest, OkWritesThePaperAndOrientationAndAppliesThePaper) {
  const struct {
    const char* what;
    int16_t storedPaper;
    int16_t storedOrientation;
    const char16_t* chosen;  // null: none chosen
    const char16_t* shown;
    int16_t paper;
    int16_t orientation;
    Page page;
  } cases[] = {
      {"the stored paper", 9, 1, nullptr, u"A4", 9, 1, {9, 2100, 2970, 58, 178, 58, 178}},
      {"the stored paper, landscape", 9, 2, nullptr, u"A4", 9, 2, {9, 2970, 2100, 178, 58, 178, 58}},
      {"another paper", 9, 1, u"Letter", u"Letter", 1, 1, {1, 2159, 2794, 64, 175, 63, 100}},
      {"another paper keeps landscape", 9, 2, u"Letter", u"Letter", 1, 2, {1, 2794, 2159, 175, 63, 100, 64}},
      {"a stored paper not in the list: the first, portrait", 77, 2, nullptr, u"Letter", 1, 1,
       {1, 2159, 2794, 64, 175, 63, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRecord();
    Record().devMode.dmPaperSize = c.storedPaper;
    Record().devMode.dmOrientation = c.storedOrientation;
    ui::Script script;
    if (c.chosen) script.Select(Dlg::kIdPaper, c.chosen);
    script.Snapshot().Click(IDOK);
    const auto snapshots = dialogtest::Snapshots(Show(std::move(script)));
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(dialogtest::TextOf(snapshots[0], Dlg::kIdPaper), c.shown);

    EXPECT_EQ(Record().devMode.dmPaperSize, c.paper);
    EXPECT_EQ(Record().devMode.dmOrientation, c.orientation);
    EXPECT_EQ(Record().devMode.dmPrintQuality, 300);
    EXPECT_EQ(Record().devMode.dmYResolution, 300);
    EXPECT_EQ(PageOf(Record()), c.page);
    EXPECT_TRUE(Applied(Record()));
  }
}

TEST_F(PropertiesDialogTest, CancelLeavesTheRecordWhileAPaperMadeMeanwhileStays) {
  ResetRecord();
  const DriverSettings before = Record();
  const ui::Report report = Show(ui::Script()
                                    .Click(Dlg::kIdPixels)
                                    .Click(Dlg::kIdCustomizedPaper)
                                    .Type(CCustomPaperSizeDlg::kIdTop, u"6")
                                    .Click(IDOK)
                                    .Snapshot()
                                    .Close());
  EXPECT_TRUE(SameBytes(Record(), before));
  const std::vector<Paper> papers = m_folder.ReadPapers();
  ASSERT_EQ(papers.size(), 4u);
  EXPECT_EQ(papers[3], (Paper{650, u"Custom A4", 2100, 2852, 60, 178, 58, 58}));

  // The custom paper dialog opened on the paper selected here; back here the
  // list is read again, the new paper selected and shown in millimetres.
  const ui::DialogView* custom = report.LastView(CCustomPaperSizeDlg::kTemplateId);
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->Find(CCustomPaperSizeDlg::kIdPaperName)->items.size(), 3u);
  const auto snapshots = dialogtest::Snapshots(report);
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(dialogtest::ControlOf(snapshots[0], Dlg::kIdPaper).items,
            (std::vector<std::u16string>{u"Letter", u"A4", u"Edge", u"Custom A4"}));
  EXPECT_EQ(dialogtest::TextOf(snapshots[0], Dlg::kIdPaper), u"Custom A4");
  EXPECT_EQ(dialogtest::TextOf(snapshots[0], Dlg::kIdHeight), u"285.2");
  EXPECT_EQ(dialogtest::TextOf(snapshots[0], Dlg::kIdWidthUnit), u"mm");
  EXPECT_EQ(dialogtest::ControlOf(snapshots[0], Dlg::kIdMetric).check, BST_CHECKED);
}

TEST_F(PropertiesDialogTest, TheCustomPaperDialogOpensOnTheSelectedPaper) {
  const ui::Report report = Show(ui::Script()
                                    .Select(Dlg::kIdPaper, u"Letter")
                                    .Click(Dlg::kIdCustomizedPaper)
                                    .Close()
                                    .Snapshot()
                                    .Close());
  const ui::DialogView* custom = report.LastView(CCustomPaperSizeDlg::kTemplateId);
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(dialogtest::TextOf(*custom, CCustomPaperSizeDlg::kIdPaperName), u"Letter");
  // Cancelled there: nothing is read again here.
  const auto snapshots = dialogtest::Snapshots(report);
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(dialogtest::TextOf(snapshots[0], Dlg::kIdPaper), u"Letter");
}

TEST_F(PropertiesDialogTest, OkAfterTheCustomPaperDialogWritesTheNewPaper) {
  ResetRecord();
  Show(ui::Script()
          .Click(Dlg::kIdCustomizedPaper)
          .Type(CCustomPaperSizeDlg::kIdTop, u"6")
          .Click(IDOK)
          .Click(IDOK));
  EXPECT_EQ(Record().devMode.dmPaperSize, 650);
  EXPECT_EQ(PageOf(Record()), (Page{650, 2100, 2852, 58, 60, 58, 178}));
}

TEST_F(PropertiesDialogTest, AnEmptyPaperListLeavesThePaperAndWritesResolutionAndBackground) {
  m_folder.WritePapers({});
  ResetRecord();
  DriverSettings expected = Record();
  expected.devMode.dmPrintQuality = 600;
  expected.devMode.dmYResolution = 600;
  expected.backgroundColor = 0x000000FF;
  const ui::Report report = Show(ui::Script()
                                    .Select(Dlg::kIdResolution, u"600  dpi")
                                    .Select(Dlg::kIdBackground, u"Red")
                                    .Snapshot()
                                    .Click(IDOK));
  EXPECT_TRUE(SameBytes(Record(), expected));
  const auto snapshots = dialogtest::Snapshots(report);
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_TRUE(dialogtest::ControlOf(snapshots[0], Dlg::kIdPaper).items.empty());
  for (int id : {Dlg::kIdWidth, Dlg::kIdHeight, Dlg::kIdMarginTop, Dlg::kIdMarginLeft})
    EXPECT_EQ(dialogtest::TextOf(snapshots[0], id), u"0") << id;
}

TEST_F(PropertiesDialogTest, ShowPropertiesAnswersOneWhateverTheOutcome) {
  ResetRecord();
  const DriverSettings before = Record();
  for (bool ok : {true, false}) {
    ui::Script script;
    if (ok)
      script.Click(IDOK);
    else
      script.Close();
    Show(std::move(script));  // Show checks the answer 1
  }
  // No user at all: the dialog ends at once, and the answer is still 1.
  ui::ScriptedBackend nobody;
  ui::BackendScope scope(nobody);
  EXPECT_EQ(m_driver->ShowProperties(nullptr), 1);
  EXPECT_TRUE(SameBytes(Record(), before));
}

TEST_F(PropertiesDialogTest, TheHostWindowIsTheParentOnlyForTheDialogsTime) {
  const auto host = reinterpret_cast<HWND>(uintptr_t{0x5EED});
  const HMODULE previous = win::CurrentResourceModule();
  HWND parent = nullptr;
  HMODULE resources = nullptr;
  Show(ui::Script()
          .Inspect([&](ui::DialogSession& session) {
            parent = session.Parent();
            resources = win::CurrentResourceModule();
          })
          .Close(),
      host);
  EXPECT_EQ(parent, host);
  EXPECT_EQ(resources, ModuleResourceHandle());
  EXPECT_EQ(win::CurrentResourceModule(), previous);
  // Let go again: the handle has no window object any more.
  ui::CWnd probe;
  EXPECT_TRUE(probe.Attach(host));
  probe.Detach();
}

}  // namespace
