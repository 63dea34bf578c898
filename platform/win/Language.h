// The user's language, from the locale settings a Linux user sets, read the
// way gettext reads them: the first entry of LANGUAGE, else LC_ALL, else
// LC_MESSAGES, else LANG.
#pragma once

#include "platform/win/WinTypes.h"

namespace win {
enum class Language { English = 0, ChineseTraditional = 1, ChineseSimplified = 2, Japanese = 3 };
inline constexpr int kLanguageCount = 4;
VEX_EXPORT Language UserLanguage();
}  // namespace win
