// Paths: the module builds Windows-style paths ("folder\eps.ini"); every file
// function of this layer accepts '\' as a folder separator as well as '/'.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/win/WinTypes.h"

namespace win {
// The file-system path for a wide path that may use '\' separators; the
// bytes of a name that is not UTF-8 come back as BytesToUtf16 carried them.
VEX_EXPORT std::filesystem::path ToFsPath(std::u16string_view path);
// True when something (file or folder) of that name exists.
VEX_EXPORT bool PathExists(std::u16string_view path);
// Replaces target with content atomically: temporary file beside it, flush,
// rename. Returns false (and leaves target as it was) on any failure.
VEX_EXPORT bool WriteFileAtomically(const std::filesystem::path& target, std::string_view content);
// Creates target with content unless something of that name exists already;
// the file appears whole or not at all. False when it was not created.
VEX_EXPORT bool CreateFileAtomically(const std::filesystem::path& target, std::string_view content);
// Reads a whole file; false when it cannot be read.
VEX_EXPORT bool ReadWholeFile(const std::filesystem::path& file, std::string& content);

// A read that tells a file that is not there (which a writer may create) from
// one that is there and cannot be read (which a writer must not replace).
enum class FileRead { Read, Missing, Failed };
VEX_EXPORT FileRead ReadFileContent(const std::filesystem::path& file, std::string& content);
}  // namespace win
