// Private-profile (.ini) files with the semantics of the Windows functions.
// Files are UTF-8 (a BOM is accepted), CR LF and LF both read. A write
// replaces the file atomically (temporary file, flush, rename) and keeps
// every other line and comment as it stood.
#pragma once

#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

extern "C" {
// Copies the value of key in section (compared without regard to case,
// trimmed) into buffer, cut to size - 1 characters and zero-terminated;
// the default when absent. Returns the characters copied, without the zero.
VEX_EXPORT DWORD GetPrivateProfileStringW(const char16_t* section, const char16_t* key,
                                          const char16_t* defaultValue, char16_t* buffer,
                                          DWORD size, const char16_t* fileName);
// Sets key in section to value, creating file and section when missing.
// A null value deletes the key; a null key deletes the section.
// Nonzero on success.
VEX_EXPORT BOOL WritePrivateProfileStringW(const char16_t* section, const char16_t* key,
                                           const char16_t* value, const char16_t* fileName);
}

namespace win {
// Section names of a profile file in file order; empty when it cannot be read.
VEX_EXPORT std::vector<std::u16string> ProfileSectionNames(const std::u16string& fileName);
}  // namespace win
