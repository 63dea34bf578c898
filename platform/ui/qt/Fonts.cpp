// The dialog fonts: Wine's Tahoma where the system has no Tahoma of its own,
// and one CJK face a language.
#include "platform/ui/qt/Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace ui::desktop {
namespace {

// Where Debian's fonts-wine puts Wine's fonts (outside fontconfig's path).
const char* const kWineFontFolders[] = {"/usr/share/wine/fonts", "/usr/share/fonts/truetype/wine",
                                        "/usr/lib/wine/fonts"};

bool Installed(const QString& family) {
  return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

void LoadTahoma() {
  static bool tried = false;
  if (tried) return;
  tried = true;
  if (Installed(QStringLiteral("Tahoma"))) return;
  for (const char* folder : kWineFontFolders) {
    const QString regular = QString::fromUtf8(folder) + QStringLiteral("/tahoma.ttf");
    if (!QFile::exists(regular)) continue;
    QFontDatabase::addApplicationFont(regular);
    const QString bold = QString::fromUtf8(folder) + QStringLiteral("/tahomabd.ttf");
    if (QFile::exists(bold)) QFontDatabase::addApplicationFont(bold);
    return;
  }
}

QString FirstInstalled(const QStringList& families) {
  for (const QString& family : families)
    if (Installed(family)) return family;
  return {};
}

// Faces whose line (ascent and descent) is no taller than the Latin face's,
// as the classic Ming and Gothic UI faces were: a text line must fit the
// 13 pixels of a one-line control. Faces with tall lines come last.
QStringList CjkCandidates(win::Language language) {
  switch (language) {
    case win::Language::ChineseTraditional:
      return {QStringLiteral("AR PL UMing TW"), QStringLiteral("AR PL UMing HK"), QStringLiteral("Noto Sans CJK TC")};
    case win::Language::ChineseSimplified:
      return {QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")};
    case win::Language::Japanese:
      return {QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")};
    case win::Language::English: break;
  }
  return {};
}

}  // namespace

FontFaces DialogFaces(win::Language language) {
  LoadTahoma();
  FontFaces faces;
  // Without Tahoma, a face of similar build; its wider letters may crowd
  // the templates' texts.
  faces.latin = FirstInstalled({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                                QStringLiteral("Liberation Sans")});
  faces.cjk = FirstInstalled(CjkCandidates(language));
  return faces;
}

QFont DialogFont(win::Language language) {
  const FontFaces faces = DialogFaces(language);
  QStringList families;
  if (!faces.latin.isEmpty()) families << faces.latin;
  if (!faces.cjk.isEmpty()) families << faces.cjk;
  QFont font;
  if (!families.isEmpty()) {
    font.setFamily(families.front());
    font.setFamilies(families);
  }
  font.setPixelSize(kFontPixels);
  font.setWeight(QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  // Ideographs at 11 pixels blur to grey unless their strokes snap to the
  // pixel grid (the classic CJK faces were bitmaps at this size); Latin text
  // keeps its unhinted advances, which Tahoma's widths in the templates
  // were made for.
  font.setHintingPreference(faces.cjk.isEmpty() ? QFont::PreferVerticalHinting : QFont::PreferFullHinting);
  return font;
}

}  // namespace ui::desktop
