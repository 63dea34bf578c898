// Paths and whole-file reads and writes for the file functions of this layer.
//
// The atomic write is the one way this layer changes a file: the new content
// goes to a temporary file beside the target (same folder, so the rename
// cannot cross file systems), is flushed to the disk, and only then replaces
// the target by rename. A crash, a full disk or a failed write leaves the old
// file whole. The target's permissions are carried over; a symbolic link is
// followed, so the file it names is replaced and the link stays.
#include "platform/win/Paths.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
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

std::string LibraryBeside(const void* address, std::string_view name) {
  Dl_info self{};
  if (dladdr(address, &self) == 0 || self.dli_fname == nullptr) return {};
  const fs::path beside = fs::path(self.dli_fname).parent_path() / name;
  std::error_code error;
  return fs::exists(beside, error) ? beside.string() : std::string();
}

namespace {

int64_t Nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

FileVersion VersionOf(const struct stat& info) {
  FileVersion v;
  v.device = static_cast<uint64_t>(info.st_dev);
  v.inode = static_cast<uint64_t>(info.st_ino);
  v.size = static_cast<int64_t>(info.st_size);
  v.modifiedNs = Nanoseconds(info.st_mtim);
  v.changedNs = Nanoseconds(info.st_ctim);
  return v;
}

// Why something that exists is no file to read.
std::string NotRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a regular file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

std::string CannotRead(int error) { return std::string("cannot be read: ") + std::strerror(error); }

void Say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

}  // namespace

fs::path WriteTarget(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

FileRead StatFile(const fs::path& file, FileVersion* version, std::string* why) {
  if (file.empty()) return FileRead::Missing;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileRead::Missing;
    Say(why, CannotRead(errno));
    return FileRead::Failed;
  }
  if (!S_ISREG(info.st_mode)) {
    Say(why, NotRegular(info.st_mode));
    return FileRead::Failed;
  }
  if (version) *version = VersionOf(info);
  return FileRead::Read;
}

bool MayChangeUnseen(const FileVersion& version, int64_t nowNs) {
  // Whole-second times (FAT keeps two) leave a window of two seconds; the
  // kernel's coarse clock, which stamps the others, ticks every 1 to 10 ms.
  const bool coarse = version.modifiedNs % 1000000000 == 0 && version.changedNs % 1000000000 == 0;
  const int64_t window = coarse ? int64_t{2000000000} : int64_t{50000000};
  return nowNs - std::max(version.modifiedNs, version.changedNs) < window;
}

int64_t RealTimeNs() {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

FileRead ReadFileContent(const fs::path& file, std::string& content, std::string* why, FileVersion* version) {
  content.clear();
  if (file.empty()) return FileRead::Missing;
  // Looked at before it is opened, so a device is never opened at all.
  const FileRead seen = StatFile(file, nullptr, why);
  if (seen != FileRead::Read) return seen;
  // Without blocking: a FIFO put in the file's place meanwhile would wait
  // for a writer in a plain open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileRead::Missing;
    Say(why, CannotRead(errno));
    return FileRead::Failed;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    Say(why, info.st_mode != 0 ? NotRegular(info.st_mode) : CannotRead(errno));
    ::close(fd);
    return FileRead::Failed;
  }
  std::string result;
  if (info.st_size > 0) result.reserve(static_cast<size_t>(info.st_size));
  char chunk[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      Say(why, CannotRead(errno));
      ok = false;
      break;
    }
    if (n == 0) break;
    result.append(chunk, static_cast<size_t>(n));
  }
  // The version is the one read only if nothing changed it while it was
  // read (an edit in place); otherwise it names none.
  struct stat after {};
  if (version) *version = ::fstat(fd, &after) == 0 && VersionOf(after) == VersionOf(info) ? VersionOf(info) : FileVersion{};
  ::close(fd);
  if (!ok) return FileRead::Failed;
  content = std::move(result);
  return FileRead::Read;
}

}  // namespace win
