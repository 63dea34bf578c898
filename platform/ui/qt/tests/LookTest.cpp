// How the module's dialogs look on the desktop backend, in every language:
// pictures of each dialog (saved under the build folder's
// artefacts/desktop-dialogs), and the checks a reader of those pictures
// makes: every text fits its control on one line, no two controls cover
// each other, and every character of the texts has a glyph in the
// language's own face (traditional Chinese in a traditional face).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRawFont>
#include <QStyle>
#include <QStyleOption>
#include <string>
#include <vector>

#include "dialogs/CustomPaperSizeDlg.h"
#include "dialogs/DlgEpsCustom.h"
#include "dialogs/SaveAs.h"
#include "dialogs/tests/DialogTestSupport.h"
#include "driver/EPSDriver.h"
#include "driver/Messages.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/Fonts.h"
#include "platform/ui/qt/Text.h"
#include "platform/ui/qt/tests/DesktopUser.h"
#include "platform/win/Module.h"

namespace {

using desktoptest::Window;
using dialogtest::Paper;

struct Language {
  const char* locale;  // LANGUAGE
  const char* name;    // in file names
  win::Language language;
};
constexpr Language kLanguages[] = {
    {"en_US", "en", win::Language::English},
    {"zh_TW", "zh-TW", win::Language::ChineseTraditional},
    {"zh_CN", "zh-CN", win::Language::ChineseSimplified},
    {"ja_JP", "ja", win::Language::Japanese},
};

const Paper kLetter{1, u"Letter", 2159, 2794, 175, 100, 64, 63};
const Paper kA4{9, u"A4", 2100, 2970, 178, 178, 58, 58};

// The room a control leaves for its text, in pixels, as the style draws it.
int TextRoom(QWidget& widget) {
  QStyleOptionButton option;
  option.initFrom(&widget);
  QStyle* style = widget.style();
  if (dynamic_cast<QLabel*>(&widget) != nullptr) return widget.width();
  if (auto* group = dynamic_cast<QGroupBox*>(&widget)) {
    QStyleOptionGroupBox box;
    box.initFrom(group);
    return group->width() - 2 * style->pixelMetric(QStyle::PM_LayoutLeftMargin, &box, group);
  }
  if (widget.inherits("QCheckBox"))
    return widget.width() - style->pixelMetric(QStyle::PM_IndicatorWidth, &option, &widget) -
           style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, &widget);
  if (widget.inherits("QRadioButton"))
    return widget.width() - style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, &widget) -
           style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, &widget);
  // A push button: its frame and the classic margin of a few pixels a side.
  return widget.width() - 2 * style->pixelMetric(QStyle::PM_ButtonMargin, &option, &widget) / 2 - 4;
}

QString TextOf(QWidget& widget) {
  if (auto* label = dynamic_cast<QLabel*>(&widget)) return label->text();
  if (auto* group = dynamic_cast<QGroupBox*>(&widget)) return group->title();
  if (auto* button = dynamic_cast<QAbstractButton*>(&widget)) return button->text();
  return {};
}

// What a reader of the picture checks, as numbers.
void CheckLayout(const Window& window, const Language& language) {
  SCOPED_TRACE(std::string(language.name) + " dialog " + std::to_string(window.TemplateId()));
  desktoptest::ExpectMirrorsSession();
  const ui::desktop::FontFaces faces = ui::desktop::DialogFaces(language.language);
  const QRawFont latin = QRawFont::fromFont(QFont(faces.latin));
  const QRawFont cjk = faces.cjk.isEmpty() ? QRawFont() : QRawFont::fromFont(QFont(faces.cjk));
  std::vector<std::pair<QWidget*, QRect>> placed;
  for (QWidget* child : window.Widget()->findChildren<QWidget*>()) {
    if (!child->property("vexControlId").isValid() || child->parentWidget() != window.Widget()) continue;
    const QString text = ui::desktop::WithoutMnemonics(TextOf(*child));
    const int id = child->property("vexControlId").toInt();
    if (!text.isEmpty()) {
      const QFontMetrics metrics(child->font());
      if (dynamic_cast<QLabel*>(child) != nullptr) {
        // Labels wrap: every line must fit in the label's height.
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, child->width(), 10000), Qt::TextWordWrap, text);
        EXPECT_LE(needed.height(), child->height()) << "control " << id << " cuts \"" << text.toStdString() << "\"";
        EXPECT_LE(needed.width(), child->width()) << "control " << id << " cuts \"" << text.toStdString() << "\"";
      } else {
        EXPECT_LE(metrics.horizontalAdvance(text), TextRoom(*child))
            << "control " << id << " cuts \"" << text.toStdString() << "\"";
      }
      for (const QChar c : text) {
        const bool ideographic = c.unicode() >= 0x2E80;
        const bool found = ideographic ? cjk.isValid() && cjk.supportsCharacter(c)
                                       : latin.supportsCharacter(c) || (cjk.isValid() && cjk.supportsCharacter(c));
        EXPECT_TRUE(found) << "control " << id << ": no glyph for U+" << std::hex << static_cast<unsigned>(c.unicode());
      }
    }
    if (dynamic_cast<QGroupBox*>(child) == nullptr) placed.emplace_back(child, child->geometry());
  }
  for (size_t i = 0; i < placed.size(); ++i)
    for (size_t j = i + 1; j < placed.size(); ++j)
      EXPECT_FALSE(placed[i].second.intersects(placed[j].second))
          << "controls " << placed[i].first->property("vexControlId").toInt() << " and "
          << placed[j].first->property("vexControlId").toInt() << " overlap";
  // The dialog holds every control.
  for (const auto& [widget, rect] : placed)
    EXPECT_TRUE(window.Widget()->rect().contains(rect)) << widget->property("vexControlId").toInt();
}

class DesktopLookTest : public ::testing::TestWithParam<Language> {
 protected:
  DesktopLookTest() : m_language("LANGUAGE", GetParam().locale) { desktoptest::Backend(); }
  std::string Name(const std::string& what) const { return what + "-" + GetParam().name; }

  fixtures::ScopedEnv m_language;
  dialogtest::PaperFolder m_folder;
};

TEST_P(DesktopLookTest, EachLanguageHasItsOwnFace) {
  const ui::desktop::FontFaces faces = ui::desktop::DialogFaces(GetParam().language);
  EXPECT_EQ(faces.latin, QStringLiteral("Tahoma")) << "Wine's Tahoma (fonts-wine) is missing";
  const char* wanted = nullptr;
  switch (GetParam().language) {
    case win::Language::ChineseTraditional: wanted = "AR PL UMing TW"; break;
    case win::Language::ChineseSimplified: wanted = "AR PL UMing CN"; break;
    case win::Language::Japanese: wanted = "IPAGothic"; break;
    case win::Language::English: break;
  }
  if (wanted == nullptr) {
    EXPECT_TRUE(faces.cjk.isEmpty());
  } else {
    EXPECT_EQ(faces.cjk, QString::fromLatin1(wanted)) << "fonts-arphic-uming or fonts-ipafont-gothic is missing";
    EXPECT_EQ(QFontInfo(QFont(faces.cjk)).family(), faces.cjk);
  }
  const QFont font = ui::desktop::DialogFont(GetParam().language);
  EXPECT_EQ(font.pixelSize(), 11);
}

TEST_P(DesktopLookTest, PropertiesAndCustomPaper) {
  m_folder.WritePapers({kLetter, kA4});
  CEPSDriver driver(m_folder.SettingsFile(), u"EPS");
  desktoptest::User user;
  user.OnDialog(CDlgEpsCustom::kTemplateId, "look at the properties", [&](Window& w) {
        CheckLayout(w, GetParam());
        desktoptest::SaveScreenshot(*w.Widget(), Name("101-properties"));
        w.Click(CDlgEpsCustom::kIdCustomizedPaper);
      })
      .OnDialog(CCustomPaperSizeDlg::kTemplateId, "look at the custom paper",
                [&](Window& w) {
                  CheckLayout(w, GetParam());
                  desktoptest::SaveScreenshot(*w.Widget(), Name("102-custom-paper"));
                  w.Key(Qt::Key_Escape);
                })
      .OnDialog(CDlgEpsCustom::kTemplateId, "close the properties", [](Window& w) { w.Key(Qt::Key_Escape); });
  user.Start();
  EXPECT_EQ(driver.ShowProperties(nullptr), 1);
  user.Finish();
}

TEST_P(DesktopLookTest, OverwriteConfirmation) {
  desktoptest::User user;
  user.OnDialog(CDlgSaveAs::IDD, "look at the confirmation", [&](Window& w) {
    CheckLayout(w, GetParam());
    desktoptest::SaveScreenshot(*w.Widget(), Name("4012-overwrite"));
    w.Key(Qt::Key_Escape);
  });
  user.Start();
  win::ResourceScope resources(ModuleResourceHandle());
  CDlgSaveAs confirm(nullptr);
  EXPECT_EQ(confirm.DoModal(), IDCANCEL);
  user.Finish();
}

TEST_P(DesktopLookTest, MessageBoxAndSaveDialog) {
  desktoptest::User user;
  user.OnMessageBox("look at the message", [&](QMessageBox& box) {
        desktoptest::SaveScreenshot(box, Name("message-box"));
        desktoptest::Press(box);
      })
      .OnFileDialog(
          "look at the save dialog",
          [&](QFileDialog& dialog) {
            desktoptest::SaveScreenshot(dialog, Name("save-dialog"));
            dialog.reject();
          },
          [](QFileDialog& dialog) { return dialog.isVisible(); });
  user.Start();
  win::ResourceScope resources(ModuleResourceHandle());
  EXPECT_EQ(ui::AfxMessageBox(4005u), IDOK);
  ui::CFileDialog save(false, u"*.eps", u"Drawing1.eps", OFN_HIDEREADONLY, u"*.eps|*.eps|*.ps|*.ps|*.*|*.*||");
  save.m_request.initialFolder = m_folder.Dir().Wide();
  EXPECT_EQ(save.DoModal(), IDCANCEL);
  user.Finish();
}

INSTANTIATE_TEST_SUITE_P(Languages, DesktopLookTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& param) {
                           std::string name = param.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
