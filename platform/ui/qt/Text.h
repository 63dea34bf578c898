// Wide text between the framework (UTF-16 in char16_t) and Qt (UTF-16 in
// QString): the same code units, copied.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace ui::desktop {

inline QString ToQt(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::u16string FromQt(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// The text as a control with mnemonics shows it: "&x" is "x", "&&" is "&".
inline QString WithoutMnemonics(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

}  // namespace ui::desktop
