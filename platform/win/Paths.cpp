// Paths and whole-file reads and writes for the file functions of this layer.
//
// The atomic write is the one way this layer changes a file: the new content
// goes to a temporary file beside the target (same folder, so the rename
// cannot cross file systems), is flushed to the disk, and only then replaces
// the target by rename. A crash, a full disk or a failed write leaves the old
// file whole. The target's permissions are carried over; a symbolic link is
// followed, so the file it names is replaced and the link stays.
#include "platform/win/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/win/WideText.h"

namespace win {
namespace fs = std::filesystem;

namespace {

bool WriteAll(int fd, std::string_view content) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Opens a new temporary file in folder; -1 when none can be made.
int OpenTemporary(const fs::path& folder, const std::string& baseName, fs::path& temporary) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned n = counter.fetch_add(1);
    temporary = folder / ("." + baseName + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n));
    // 0666 less the umask: a new file gets the permissions any new file gets.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

fs::path ToFsPath(std::u16string_view path) {
  // The bytes a name was made of come back, UTF-8 or not.
  std::string utf8 = Utf16ToBytes(path);
  for (char& c : utf8)
    if (c == '\\') c = '/';
  return fs::path(utf8);
}

bool PathExists(std::u16string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::exists(ToFsPath(path), ec);
}

bool WriteFileAtomically(const fs::path& requested, std::string_view content) {
  std::error_code ec;
  fs::path target = requested;
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (ec) return false;
    target = resolved;
  }
  if (!target.has_filename()) return false;
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) return false;

  fs::path temporary;
  const int fd = OpenTemporary(folder, target.filename().string(), temporary);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content);
  if (ok && existed) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename is durable once the folder is flushed; a folder that cannot be
  // opened for that still holds the new file.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool CreateFileAtomically(const fs::path& target, std::string_view content) {
  if (!target.has_filename()) return false;
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  fs::path temporary;
  const int fd = OpenTemporary(folder, target.filename().string(), temporary);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  // link() refuses an existing name, so a file made meanwhile by another
  // process is never replaced.
  if (ok && ::link(temporary.c_str(), target.c_str()) != 0) {
    // Some file systems have no hard links; there a rename does, with a
    // short window in which a racing creator could lose its identical file.
    std::error_code ec;
    ok = (errno == EPERM || errno == EOPNOTSUPP) && !fs::exists(target, ec) &&
         ::rename(temporary.c_str(), target.c_str()) == 0;
  }
  ::unlink(temporary.c_str());
  return ok;
}

bool ReadWholeFile(const fs::path& file, std::string& content) {
  return ReadFileContent(file, content) == FileRead::Read;
}

FileRead ReadFileContent(const fs::path& file, std::string& content) {
  content.clear();
  if (file.empty()) return FileRead::Missing;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? FileRead::Missing : FileRead::Failed;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return FileRead::Failed;
  }
  std::string result;
  char chunk[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    result.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) return FileRead::Failed;
  content = std::move(result);
  return FileRead::Read;
}

}  // namespace win
