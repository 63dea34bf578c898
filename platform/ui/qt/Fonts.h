// The dialog font of each language, as the classic dialogs had it: an
// 8-point UI font at 96 dpi (11 pixels), with Tahoma's metrics for Latin
// text, and for Chinese and Japanese a face of that language's own, so that
// traditional Chinese never shows simplified glyph forms (or Japanese ones):
// AR PL UMing TW and CN (Ming faces, as the classic Chinese dialogs had)
// and IPAGothic (a Gothic face, as the classic Japanese ones had).
//
// The layout never asks these fonts how tall they are: dialog units come
// from fixed base units (DesktopBaseUnits), so every language keeps the
// template's geometry.
#pragma once

#include <QFont>
#include <QString>

#include "platform/win/Language.h"
#include "platform/win/WinTypes.h"

namespace ui::desktop {

// The font of dialogs, message boxes and file dialogs in `language`. Needs
// the application object; loads Wine's Tahoma into it once when the system
// does not offer a Tahoma.
VEX_EXPORT QFont DialogFont(win::Language language);

// The families DialogFont asks for in order: the Latin face, then (for
// Chinese and Japanese) the language's own face. Empty names are not
// installed.
struct FontFaces {
  QString latin;
  QString cjk;
};
VEX_EXPORT FontFaces DialogFaces(win::Language language);

// Pixels per 4 horizontal and per 8 vertical dialog units: the classic base
// units of the 8-point dialog font at 96 dpi.
inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 13;
inline constexpr int kFontPixels = 11;

}  // namespace ui::desktop
