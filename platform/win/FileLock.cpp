#include "platform/win/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/win/Paths.h"

namespace win {
namespace fs = std::filesystem;

fs::path FileLock::LockFileOf(const fs::path& file) {
  const fs::path target = WriteTarget(file);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string name = ".";
  name += target.filename().string();
  name += ".lock";
  return folder / name;
}

FileLock::FileLock(const fs::path& file, std::chrono::milliseconds wait) : m_lockFile(LockFileOf(file)) {
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  m_fd = ::open(m_lockFile.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
  // Another user's lock file may be readable only: a read-only open locks
  // as well.
  if (m_fd < 0 && errno == EACCES) m_fd = ::open(m_lockFile.c_str(), O_RDONLY | kFlags);
  if (m_fd < 0) {
    m_error = "cannot be locked: its lock file " + m_lockFile.string() + " cannot be made: " + std::strerror(errno);
    return;
  }
  struct stat info {};
  if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    m_error = "cannot be locked: its lock file " + m_lockFile.string() + " is not a regular file";
    ::close(m_fd);
    m_fd = -1;
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
      m_state = State::Held;
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      m_error = "cannot be locked: " + m_lockFile.string() + ": " + std::strerror(errno);
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      m_state = State::Busy;
      m_error = "is being changed by another program (" + m_lockFile.string() + " stayed locked)";
      return;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
  }
}

FileLock::~FileLock() {
  // Closing the file releases the lock.
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace win
