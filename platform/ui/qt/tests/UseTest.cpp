// The module's dialogs on the desktop backend, worked as a user works them
// with the mouse and the keyboard, with the outcomes the scripted tests
// check: the settings record the properties dialog writes, the paper file
// the custom paper dialog writes, the messages and where the focus goes
// after them, and the output file chosen in the save dialog and confirmed
// near the mouse pointer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QListView>
#include <QtTest/QTest>
#include <algorithm>
#include <QStyle>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/CustomPaperSizeDlg.h"
#include "dialogs/DlgEpsCustom.h"
#include "dialogs/SaveAs.h"
#include "dialogs/tests/DialogTestSupport.h"
#include "driver/EPSDriver.h"
#include "driver/Messages.h"
#include "platform/ui/qt/tests/DesktopUser.h"
#include "platform/win/Module.h"
#include "platform/win/Profile.h"
#include "tests/fixtures/DeviceFixture.h"

namespace {

using desktoptest::Window;
using dialogtest::Paper;
using Properties = CDlgEpsCustom;
using CustomPaper = CCustomPaperSizeDlg;

const Paper kLetter{1, u"Letter", 2159, 2794, 175, 100, 64, 63};
const Paper kA4{9, u"A4", 2100, 2970, 178, 178, 58, 58};

QString TextOf(const Window& w, int id) {
  QWidget* widget = w.Control(id);
  if (auto* label = dynamic_cast<QLabel*>(widget)) return label->text();
  if (auto* combo = dynamic_cast<QComboBox*>(widget)) return combo->currentText();
  if (QLineEdit* edit = w.Edit(id)) return edit->text();
  return {};
}

bool Checked(const Window& w, int id) { return w.As<QAbstractButton>(id)->isChecked(); }

// The edit that has Qt's keyboard focus, and what it has selected.
bool FocusedWithSelection(const Window& w, int id, const QString& selected) {
  QLineEdit* edit = w.Edit(id);
  return edit != nullptr && QApplication::focusWidget() == edit && edit->selectedText() == selected;
}

class DesktopDialogTest : public ::testing::Test {
 protected:
  DesktopDialogTest() {
    desktoptest::Backend();
    m_folder.WritePapers({kLetter, kA4});
    m_driver = std::make_unique<CEPSDriver>(m_folder.SettingsFile(), u"EPS");
  }
  DriverSettings& Record() { return m_driver->m_devMode; }
  void Language(const char* locale) { m_language = std::make_unique<fixtures::ScopedEnv>("LANGUAGE", locale); }

  std::unique_ptr<fixtures::ScopedEnv> m_language;
  dialogtest::PaperFolder m_folder;
  std::unique_ptr<CEPSDriver> m_driver;
};

TEST_F(DesktopDialogTest, CustomResolutionOutOfRangeIsRefusedThenTaken) {
  Language("en_US");
  desktoptest::User user;
  user.OnDialog(Properties::kTemplateId, "choose Custom", [](Window& w) {
        EXPECT_EQ(TextOf(w, Properties::kIdResolution), QStringLiteral("300  dpi"));
        EXPECT_FALSE(w.Control(Properties::kIdCustomResolution)->isEnabled());
        w.ChooseWithMouse(Properties::kIdResolution, 0);
        EXPECT_TRUE(w.Control(Properties::kIdCustomResolution)->isEnabled());
        EXPECT_EQ(TextOf(w, Properties::kIdCustomResolution), QStringLiteral("1000"));
      })
      .OnDialog(Properties::kTemplateId, "Alt+T, 9, OK", [](Window& w) {
        w.Key(Qt::Key_T, Qt::AltModifier);
        EXPECT_TRUE(FocusedWithSelection(w, Properties::kIdCustomResolution, QStringLiteral("1000")));
        w.Type(QStringLiteral("9"));
        w.Click(IDOK);
      })
      .OnMessageBox("the range message", [](QMessageBox& box) {
        EXPECT_EQ(box.text(), QStringLiteral("Resolution only can be set between 10~5000"));
        EXPECT_EQ(box.icon(), QMessageBox::Warning);
        ASSERT_EQ(box.buttons().size(), 1);
        EXPECT_EQ(box.buttons()[0]->text(), QStringLiteral("OK"));
        desktoptest::Press(box);
      })
      .OnDialog(Properties::kTemplateId, "the focus is back on the field; 555 and Enter", [](Window& w) {
        EXPECT_TRUE(FocusedWithSelection(w, Properties::kIdCustomResolution, QStringLiteral("9")));
        w.Type(QStringLiteral("555"));
        w.Key(Qt::Key_Return);
      });
  user.Start();
  EXPECT_EQ(m_driver->ShowProperties(nullptr), 1);
  user.Finish();
  EXPECT_EQ(Record().devMode.dmPrintQuality, 555);
  EXPECT_EQ(Record().devMode.dmYResolution, 555);
}

TEST_F(DesktopDialogTest, UnitsAndMarginStepsShowInTheWidgetsAndCancelWritesNothing) {
  Language("zh_TW");
  const DriverSettings before = Record();
  desktoptest::User user;
  user.OnDialog(Properties::kTemplateId, "English, then Down to Pixels", [](Window& w) {
        w.Click(Properties::kIdEnglish);
        EXPECT_TRUE(Checked(w, Properties::kIdEnglish));
        EXPECT_FALSE(Checked(w, Properties::kIdMetric));
        EXPECT_EQ(TextOf(w, Properties::kIdWidthUnit), QStringLiteral("inch"));
        EXPECT_EQ(TextOf(w, Properties::kIdWidth), QStringLiteral("8.26772"));
        EXPECT_EQ(TextOf(w, Properties::kIdHeight), QStringLiteral("11.6929"));
        w.Key(Qt::Key_Down);
        EXPECT_TRUE(Checked(w, Properties::kIdPixels));
        EXPECT_FALSE(Checked(w, Properties::kIdEnglish));
        EXPECT_EQ(TextOf(w, Properties::kIdHeightUnit), QStringLiteral("pixel"));
        EXPECT_EQ(TextOf(w, Properties::kIdWidth), QStringLiteral("2480"));
        EXPECT_EQ(TextOf(w, Properties::kIdHeight), QStringLiteral("3507"));
      })
      .OnDialog(Properties::kTemplateId, "step two margins", [](Window& w) {
        // The margin fields are disabled; their arrows step them.
        EXPECT_FALSE(w.Control(Properties::kIdMarginTop)->isEnabled());
        w.ClickArrow(Properties::kIdMarginTopSpin, true);
        w.ClickArrow(Properties::kIdMarginLeftSpin, false);
        EXPECT_EQ(TextOf(w, Properties::kIdMarginTop), QStringLiteral("179"));
        EXPECT_EQ(TextOf(w, Properties::kIdMarginLeft), QStringLiteral("57"));
        desktoptest::ExpectMirrorsSession();
        w.Click(IDCANCEL);
      });
  user.Start();
  EXPECT_EQ(m_driver->ShowProperties(nullptr), 1);
  user.Finish();
  EXPECT_EQ(std::memcmp(&before, &Record(), sizeof before), 0);
}

TEST_F(DesktopDialogTest, ACustomPaperMadeFromTheProperties) {
  Language("ja_JP");
  std::u16string prefix;
  {
    win::ResourceScope resources(ModuleResourceHandle());
    prefix = LoadMessage(4006);
  }
  const QString customName = QString::fromUtf16(prefix.data(), static_cast<int>(prefix.size())) + QStringLiteral("A4");
  desktoptest::User user;
  user.OnDialog(Properties::kTemplateId, "open the custom paper dialog",
                [](Window& w) { w.Click(Properties::kIdCustomizedPaper); })
      .OnDialog(CustomPaper::kTemplateId, "step the top margin with Up, OK", [](Window& w) {
        EXPECT_EQ(TextOf(w, CustomPaper::kIdPaperName), QStringLiteral("A4"));
        EXPECT_EQ(TextOf(w, CustomPaper::kIdTop), QStringLiteral("17.8"));
        // The dialog opens with the focus on the top margin, its text selected.
        EXPECT_TRUE(FocusedWithSelection(w, CustomPaper::kIdTop, QStringLiteral("17.8")));
        w.Key(Qt::Key_Up);
        EXPECT_EQ(TextOf(w, CustomPaper::kIdTop), QStringLiteral("18.8"));
        w.Click(IDOK);
      })
      .OnDialog(Properties::kTemplateId, "the new paper is chosen; close", [&](Window& w) {
        EXPECT_EQ(TextOf(w, Properties::kIdPaper), customName);
        EXPECT_EQ(w.As<QComboBox>(Properties::kIdPaper)->count(), 3);
        w.Key(Qt::Key_Escape);
      });
  user.Start();
  EXPECT_EQ(m_driver->ShowProperties(nullptr), 1);
  user.Finish();
  const std::vector<Paper> papers = m_folder.ReadPapers();
  ASSERT_EQ(papers.size(), 3u);
  EXPECT_EQ(papers[2].number, 650);
  EXPECT_EQ(QString::fromUtf16(papers[2].name.data(), static_cast<int>(papers[2].name.size())), customName);
  EXPECT_EQ(papers[2].top, 188);
  EXPECT_EQ(papers[2].height, 2980);
}

class DesktopCustomPaperTest : public DesktopDialogTest {
 protected:
  INT_PTR Run(int32_t select) {
    win::ResourceScope resources(ModuleResourceHandle());
    CCustomPaperSizeDlg dialog(m_folder.PaperFile(), nullptr);
    dialog.SetPaperNumber(select);
    return dialog.DoModal();
  }
};

TEST_F(DesktopCustomPaperTest, DeleteByATypedNameThenOnlyOkCloses) {
  Language("zh_CN");
  desktoptest::User user;
  user.OnDialog(CustomPaper::kTemplateId, "type a4, Delete", [](Window& w) {
        w.ReplaceText(CustomPaper::kIdPaperName, QStringLiteral("a4"));
        w.Click(CustomPaper::kIdDelete);
        EXPECT_FALSE(w.Control(IDCANCEL)->isEnabled());
        EXPECT_EQ(w.As<QComboBox>(CustomPaper::kIdPaperName)->count(), 1);
        EXPECT_EQ(TextOf(w, CustomPaper::kIdPaperName), QStringLiteral("Letter"));
        EXPECT_EQ(TextOf(w, CustomPaper::kIdTop), QStringLiteral("17.5"));
      })
      .OnDialog(CustomPaper::kTemplateId, "Escape and the close box do nothing", [](Window& w) {
        w.Key(Qt::Key_Escape);
        w.Widget()->close();
        EXPECT_FALSE(ui::ActiveDialog()->Ended());
      })
      .OnDialog(CustomPaper::kTemplateId, "Enter in the name is OK", [](Window& w) {
        // On the focused Delete button Enter would delete once more.
        w.ClickInto(CustomPaper::kIdPaperName);
        w.Key(Qt::Key_Return);
      });
  user.Start();
  EXPECT_EQ(Run(9), IDOK);
  user.Finish();
  EXPECT_EQ(m_folder.ReadPapers(), (std::vector<Paper>{kLetter}));
}

TEST_F(DesktopCustomPaperTest, AMarginOutOfRangeIsShownAndSelected) {
  Language("en_US");
  desktoptest::User user;
  user.OnDialog(CustomPaper::kTemplateId, "201 as the top margin, OK", [](Window& w) {
        w.ReplaceText(CustomPaper::kIdTop, QStringLiteral("201"));
        w.Click(IDOK);
      })
      .OnMessageBox("the margin message",
                    [](QMessageBox& box) {
                      EXPECT_EQ(box.text(), QStringLiteral("Please enter an positive integer between 0~200"));
                      desktoptest::Press(box);
                    })
      .OnDialog(CustomPaper::kTemplateId, "the margin is selected; cancel", [](Window& w) {
        EXPECT_TRUE(FocusedWithSelection(w, CustomPaper::kIdTop, QStringLiteral("201")));
        w.Click(IDCANCEL);
      });
  user.Start();
  EXPECT_EQ(Run(9), IDCANCEL);
  user.Finish();
  EXPECT_EQ(m_folder.ReadPapers(), (std::vector<Paper>{kLetter, kA4}));
}

// Keys that reach a dialog behind the one in front change nothing there.
TEST_F(DesktopDialogTest, TheDialogBehindTakesNoKeys) {
  Language("en_US");
  QWidget* behind = nullptr;
  desktoptest::User user;
  user.OnDialog(Properties::kTemplateId, "open the custom paper dialog", [&](Window& w) {
        behind = w.Widget();
        w.Click(Properties::kIdCustomizedPaper);
      })
      .OnDialog(CustomPaper::kTemplateId, "Escape to the properties, then close this one", [&](Window& w) {
        QTest::keyClick(Window(behind).Control(Properties::kIdMetric), Qt::Key_Escape);
        QTest::keyClick(Window(behind).Control(Properties::kIdMetric), Qt::Key_Down);
        EXPECT_EQ(ui::RunningDialogs().size(), 2u);
        EXPECT_FALSE(ui::RunningDialogs().front()->Ended());
        w.Key(Qt::Key_Escape);
      })
      .OnDialog(Properties::kTemplateId, "still Metric; close", [](Window& w) {
        EXPECT_TRUE(Checked(w, Properties::kIdMetric));
        w.Key(Qt::Key_Escape);
      });
  user.Start();
  EXPECT_EQ(m_driver->ShowProperties(nullptr), 1);
  user.Finish();
}

// --- The output file -------------------------------------------------------------

std::vector<QString> Listed(QFileDialog& dialog) {
  std::vector<QString> names;
  auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
  if (list == nullptr || list->model() == nullptr) return names;
  const QModelIndex root = list->rootIndex();
  for (int row = 0; row < list->model()->rowCount(root); ++row)
    names.push_back(list->model()->index(row, 0, root).data().toString());
  std::sort(names.begin(), names.end());
  return names;
}

int32_t StartOutput(fixtures::DeviceFixture& f, const char16_t* outputName, const char16_t* documentName) {
  HostDocument document{0, documentName, outputName};
  return f.Call<callback::StartOutput>(callback::kStartOutput, &document, &f.stream);
}

std::u16string StoredChoice(fixtures::DeviceFixture& f) {
  char16_t buffer[32] = {};
  const std::u16string ini = f.Dir().Wide("eps.ini");
  GetPrivateProfileStringW(u"EPSBase", u"EPSSaveNotHint", u"(none)", buffer, 32, ini.c_str());
  return buffer;
}

TEST(DesktopOutputFile, SaveDialogFiltersThenTheConfirmationNearThePointer) {
  desktoptest::Backend();
  fixtures::ScopedEnv language("LANGUAGE", "en_US");
  fixtures::DeviceFixture f;
  f.Dir().Write("old.eps", "old");
  f.Dir().Write("plan.ps", "ps");
  f.Dir().Write("notes", "no extension");
  const QString folder = QString::fromStdString(f.Dir().Path().string());
  QCursor::setPos(500, 400);
  desktoptest::User user;
  user.OnFileDialog("the proposed name; type the folder to go there", [&](QFileDialog& dialog) {
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), QStringLiteral("plan.eps"));
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, folder);
        QTest::keyClick(name, Qt::Key_Return);
      })
      .OnFileDialog(
          "the types, then every file",
          [&](QFileDialog& dialog) {
            auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(types, nullptr);
            std::vector<QString> shown;
            for (int i = 0; i < types->count(); ++i) shown.push_back(types->itemText(i));
            EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("*.eps"), QStringLiteral("*.ps"),
                                                   QStringLiteral("*.*")}));
            EXPECT_EQ(Listed(dialog), (std::vector<QString>{QStringLiteral("old.eps")}));
            desktoptest::ChooseWithMouse(*types, 2);
          },
          [&](QFileDialog& dialog) { return dialog.directory().absolutePath() == folder && !Listed(dialog).empty(); })
      .OnFileDialog(
          "type the old file's name, Enter",
          [](QFileDialog& dialog) {
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            QTest::mouseClick(name, Qt::LeftButton);
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, QStringLiteral("old.eps"));
            QTest::keyClick(name, Qt::Key_Return);
          },
          // "*.*" lists the file without an extension too.
          [](QFileDialog& dialog) {
            return Listed(dialog) == std::vector<QString>{QStringLiteral("eps.ini"), QStringLiteral("notes"),
                                                          QStringLiteral("old.eps"), QStringLiteral("plan.ps")};
          })
      .OnDialog(CDlgSaveAs::IDD, "near the pointer, box cleared; Tab, Tab, Space, Enter", [](Window& w) {
        EXPECT_EQ(w.Widget()->pos(), QPoint(400, 300));
        EXPECT_FALSE(Checked(w, CDlgSaveAs::IDC_DONT_WARN));
        EXPECT_EQ(QApplication::focusWidget(), w.Control(IDOK));
        w.Key(Qt::Key_Tab);
        w.Key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), w.Control(CDlgSaveAs::IDC_DONT_WARN));
        w.Key(Qt::Key_Space);
        EXPECT_TRUE(Checked(w, CDlgSaveAs::IDC_DONT_WARN));
        w.Key(Qt::Key_Return);
      });
  user.Start();
  EXPECT_EQ(StartOutput(f, u"FILE:", u"C:\\dwg\\plan.dwg"), 1);
  user.Finish();
  const std::u16string chosen = f.Dir().Wide("old.eps");
  EXPECT_EQ(f.Context().outputPath, chosen);
  EXPECT_EQ(f.stream.OpenedFile(), chosen);
  EXPECT_EQ(f.Driver().m_saveNotHint, 1);
  EXPECT_EQ(StoredChoice(f), u"1");
  ASSERT_FALSE(f.stream.Lines().empty());
  EXPECT_EQ(f.stream.Lines()[0], "%!PS-Adobe-2.0 EPSF-1.2");

  // From now on no question; cancelling the save dialog fails the output.
  desktoptest::User again;
  again.OnFileDialog("cancel", [](QFileDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
  again.Start();
  EXPECT_EQ(StartOutput(f, u"FILE:", nullptr), 0);
  again.Finish();
}

TEST(DesktopOutputFile, CancellingTheConfirmationLeavesTheFileAlone) {
  desktoptest::Backend();
  fixtures::ScopedEnv language("LANGUAGE", "zh_TW");
  fixtures::DeviceFixture f;
  f.Dir().Write("old.eps", "old");
  const QString path = QString::fromStdString((f.Dir().Path() / "old.eps").string());
  desktoptest::User user;
  user.OnFileDialog("type the old file's path", [&](QFileDialog& dialog) {
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->selectAll();
        QTest::keyClicks(name, path);
        QTest::keyClick(name, Qt::Key_Return);
      })
      .OnDialog(CDlgSaveAs::IDD, "cancel", [](Window& w) { w.Click(IDCANCEL); });
  user.Start();
  EXPECT_EQ(StartOutput(f, u"FILE:", u"plan.dwg"), 0);
  user.Finish();
  EXPECT_EQ(f.Context().outputPath, f.Dir().Wide("old.eps"));
  EXPECT_EQ(f.stream.OpenCalls(), 0);
  EXPECT_EQ(f.Driver().m_saveNotHint, 0);
  EXPECT_EQ(StoredChoice(f), u"(none)");
  EXPECT_EQ(f.Dir().Read("old.eps"), "old");
}

}  // namespace
