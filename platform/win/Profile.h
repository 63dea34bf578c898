// Private-profile (.ini) files with the semantics of the Windows functions.
// Files are UTF-8 (a BOM is accepted), CR LF and LF both read. A write
// replaces the file atomically (temporary file, flush, rename) and keeps
// every other line and comment as it stood.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/WinTypes.h"

extern "C" {
// Copies the value of key in section (compared without regard to case,
// trimmed) into buffer, cut to size - 1 characters and zero-terminated;
// the default (less its trailing blanks) when absent. Returns the characters
// copied, without the zero. The first section and the first key of a name
// count; a value in matching quotes loses them; lines starting with ';' or
// '#' are comments. A null section lists the section names, a null key the
// keys of section, each zero-terminated and the list ended by one more zero
// (cut to fit: the last string cut, two zeros, size - 2 returned).
VEX_EXPORT DWORD GetPrivateProfileStringW(const char16_t* section, const char16_t* key,
                                          const char16_t* defaultValue, char16_t* buffer,
                                          DWORD size, const char16_t* fileName);
// Sets key in section to value, creating file and section when missing.
// A null value deletes the key; a null key deletes the section.
// Nonzero on success. Refused (0, file unchanged): a section, key or value
// with a line break, a key with '=' or starting with '[', ';' or '#', a
// section name with ']', and a file that exists but cannot be read.
VEX_EXPORT BOOL WritePrivateProfileStringW(const char16_t* section, const char16_t* key,
                                           const char16_t* value, const char16_t* fileName);
}

namespace win {

// One change of a profile file: key set to value; key deleted (no value);
// section deleted (no key).
struct ProfileChange {
  std::u16string section;
  std::optional<std::u16string> key;
  std::optional<std::u16string> value;
};

// Makes all changes in one read-change-write under the file's lock, as
// WritePrivateProfileStringW makes one (the same refusals: one refused
// change refuses them all, the file unchanged), with the bytes the changes
// one after the other give. Changes of keys cost one pass over the file,
// however many sections change; a batch that deletes a section is made
// change by change.
VEX_EXPORT bool WriteProfileStrings(const std::u16string& fileName, std::span<const ProfileChange> changes);

// Section names of a profile file in file order, each once (the first
// spelling), empty names left out; empty when it cannot be read.
VEX_EXPORT std::vector<std::u16string> ProfileSectionNames(const std::u16string& fileName);

// What a profile file is when lookups cannot read it as the text it seems
// to be, as the end of a sentence that names the file: "is UTF-16 text ...",
// "has CR-only line ends ...", "is a FIFO, not a regular file", "cannot be
// read: ...". Empty for a UTF-8 text file and for a missing one.
VEX_EXPORT std::string ProfileFileProblem(const std::u16string& fileName);

// The same for a text file's content, as far as its encoding and line ends
// tell (UTF-16, CR-only line ends); kind ("settings files", "paper files")
// names what is read as UTF-8.
VEX_EXPORT std::string TextProblem(std::string_view text, std::string_view kind);
}  // namespace win
