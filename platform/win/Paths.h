// Paths: the module builds Windows-style paths ("folder\eps.ini"); every file
// function of this layer accepts '\' as a folder separator as well as '/'.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/win/WinTypes.h"

namespace win {
// The file-system path for a wide path that may use '\' separators.
VEX_EXPORT std::filesystem::path ToFsPath(std::u16string_view path);
// True when something (file or folder) of that name exists.
VEX_EXPORT bool PathExists(std::u16string_view path);
// Replaces target with content atomically: temporary file beside it, flush,
// rename. Returns false (and leaves target as it was) on any failure.
VEX_EXPORT bool WriteFileAtomically(const std::filesystem::path& target, std::string_view content);
// Reads a whole file; false when it cannot be read.
VEX_EXPORT bool ReadWholeFile(const std::filesystem::path& file, std::string& content);
}  // namespace win
