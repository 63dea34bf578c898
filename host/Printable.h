// Text from a file or a command line, made fit to be shown on a terminal.
//
// A paper name, a damaged line of a settings file or a file name can hold
// anything, escape sequences included, which a terminal would obey (retitle
// itself, clear the screen). Printable shows such text with every control
// character (C0, DEL, C1) and every byte that is not UTF-8 escaped, the way
// C writes them: \t, \n, \r, \xHH for the other bytes, \u0080 to \u009F
// for the C1 controls. Backslashes stay as they are. Text longer than
// `limit` bytes is cut at a character's start and says how long it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/win/WinTypes.h"

namespace host {

// How much of an echoed line of a file a message shows.
inline constexpr size_t kEchoedLineLimit = 160;

VEX_EXPORT std::string Printable(std::string_view text, size_t limit = std::string_view::npos,
                                 bool keepNewlines = false);

}  // namespace host
