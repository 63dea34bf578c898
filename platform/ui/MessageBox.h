// Message boxes with an OK button, in the user's language, and the
// framework's own messages.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/WinUser.h"

namespace ui {

// The framework's own messages, by string id. A module's string table may
// carry them in every language (its texts win); the framework falls back to
// its English ones where the current resource module has none.
inline constexpr UINT kMessageParseInteger = 61712;   // an integer field that does not parse
inline constexpr UINT kMessageParseNumber = 61713;    // a number field that does not parse
inline constexpr UINT kMessageParseUnsigned = 61719;  // an unsigned field holding a negative number

// Text of string `id` of the current resource module in the user's
// language; the framework's own English text for its messages when the
// module has none; else empty.
VEX_EXPORT std::u16string LoadResourceString(UINT id);

// The caption of the framework's message boxes: the application's name,
// by default the program's file name.
VEX_EXPORT void SetAppName(std::u16string_view name);
VEX_EXPORT std::u16string AppName();

// Shows `text` (or string `id` of the current resource module) in a message
// box owned by the innermost running dialog; IDOK, or 0 when no user
// answered.
VEX_EXPORT int AfxMessageBox(std::u16string_view text, UINT type = MB_OK);
VEX_EXPORT int AfxMessageBox(UINT id, UINT type = MB_OK);

}  // namespace ui
