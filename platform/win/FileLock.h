// The lock every process takes to change a shared file (the settings file,
// the paper file): an exclusive flock on a lock file beside it, held from
// before the read of a read-change-write to after its rename. Readers take
// no lock: a rename replaces a file whole, so they see one version or the
// other.
//
// The lock file is ".<name>.lock" in the file's folder (after following a
// symbolic link, so every name of a file shares one lock) and is left there:
// removing it would let two processes hold locks on two different files of
// the same name. It is opened without following a link and without
// blocking, and used only if it is a regular file.
//
// flock locks belong to an open file, so they also keep apart two threads
// of one process that each take the lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/win/WinTypes.h"

namespace win {

class VEX_EXPORT FileLock {
 public:
  enum class State { Held, Busy, Failed };

  // Waits up to wait for the lock: another process holds it only for one
  // read-change-write, a few milliseconds.
  explicit FileLock(const std::filesystem::path& file, std::chrono::milliseconds wait = std::chrono::seconds(30));
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return m_state == State::Held; }
  State state() const { return m_state; }
  // Why the lock is not held, as the end of a sentence that names the file:
  // "is being changed by another program (...)", "cannot be locked: ...".
  const std::string& Error() const { return m_error; }
  const std::filesystem::path& LockFile() const { return m_lockFile; }

  // The lock file of a file.
  static std::filesystem::path LockFileOf(const std::filesystem::path& file);

 private:
  int m_fd = -1;
  State m_state = State::Failed;
  std::string m_error;
  std::filesystem::path m_lockFile;
};

}  // namespace win
