// Paths: the module builds Windows-style paths ("folder\eps.ini"); every file
// function of this layer accepts '\' as a folder separator as well as '/'.
#pragma once

#include <cstdint>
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
// The path of the file `name` in the folder of the loaded library (or
// program) that holds `address`, when it is there; empty otherwise, and then
// only the dynamic linker's search can find it. Libraries loaded on demand
// are looked for beside the one that loads them.
VEX_EXPORT std::string LibraryBeside(const void* address, std::string_view name);

// A read that tells a file that is not there (which a writer may create) from
// one that is there and cannot be read (which a writer must not replace).
enum class FileRead { Read, Missing, Failed };

// What the file system says of one version of a file. Our writers replace a
// file by rename, so a new version has a new inode, and an edit in place
// changes the size or the times; equal versions are the same bytes except
// for two writes within one tick of the file system's clock (see
// MayChangeUnseen).
struct FileVersion {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;  // st_mtim
  int64_t changedNs = 0;   // st_ctim
  bool operator==(const FileVersion&) const = default;
};

// Reads a whole file. Anything but a regular file (a FIFO, a device, a
// socket, a folder) is refused without waiting for it: it is looked at
// before it is opened, opened without blocking and checked again once open.
// why, when given, gets the reason of a failure as the end of a sentence
// that names the file ("is a FIFO, not a regular file", "cannot be read:
// Permission denied"); version the version read.
VEX_EXPORT FileRead ReadFileContent(const std::filesystem::path& file, std::string& content,
                                    std::string* why = nullptr, FileVersion* version = nullptr);
// The version a file has now, without opening it; Failed for what is not a
// regular file, with the reason in why.
VEX_EXPORT FileRead StatFile(const std::filesystem::path& file, FileVersion* version, std::string* why = nullptr);
// True while another version could still come with equal size, inode and
// times: the file changed so recently (against now, the real-time clock)
// that a second change could fall within the same tick of the file
// system's timestamps. Coarse timestamps (whole seconds) count for two
// seconds, fine ones for a few ticks of the kernel's clock.
VEX_EXPORT bool MayChangeUnseen(const FileVersion& version, int64_t nowNs);
// The real-time clock in nanoseconds, as file times count.
VEX_EXPORT int64_t RealTimeNs();
// The file a write to path replaces: a symbolic link is followed, so the
// file it names is written and the link stays.
VEX_EXPORT std::filesystem::path WriteTarget(const std::filesystem::path& path);
}  // namespace win
