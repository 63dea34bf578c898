// An output that appears whole or not at all: an unnamed file linked in
// place (or a hidden temporary file renamed there), or a spool copied into a
// stream once it is complete.
#include "host/OutputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

namespace host {
namespace {

namespace fs = std::filesystem;

// A temporary name is never shorter than this, so that it stays unlikely to
// meet another; longer target names give temporary names of their length.
constexpr size_t kShortestTemporaryName = 16;
constexpr size_t kCopyBlock = 64 * 1024;

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

// The named temporary files of this process, for a signal handler to remove.
// An entry is written only while signals are held back (DeferredSignals),
// and read by the handler only when it is complete.
struct TemporaryEntry {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 in use
  int folder = -1;
  char name[256] = {};
};
TemporaryEntry g_temporaries[32];
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the entries");

int Register(int folder, const std::string& name) {
  if (name.size() >= sizeof TemporaryEntry::name) return -1;
  for (int i = 0; i < static_cast<int>(std::size(g_temporaries)); ++i) {
    TemporaryEntry& entry = g_temporaries[i];
    int expected = 0;
    if (!entry.state.compare_exchange_strong(expected, 1)) continue;
    entry.folder = folder;
    std::memcpy(entry.name, name.c_str(), name.size() + 1);
    entry.state.store(2);
    return i;
  }
  return -1;  // too many at once: this one is not cleaned on a signal
}

void Unregister(int slot) {
  if (slot >= 0) g_temporaries[slot].state.store(0);
}

// A hidden name beside `name`, as long as it (at least kShortestTemporaryName
// bytes): a dot, the start of the name, '~' and six random characters.
std::string TemporaryName(const std::string& name) {
  static std::atomic<uint64_t> counter{0};
  const size_t length = std::max(name.size(), kShortestTemporaryName);
  std::string result = "." + name.substr(0, length - 8) + "~";
  // Fresh for every process (workers are forked with the same memory).
  uint64_t x = (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(std::time(nullptr)) ^
               (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; i < 6; ++i) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 29;
    result += kLetters[x % (sizeof kLetters - 1)];
  }
  return result;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when `target` is this program's standard output (a shell's
// redirection named again as /dev/stdout, or the same file).
bool IsStandardOutput(const struct stat& target) {
  struct stat out {};
  return ::fstat(STDOUT_FILENO, &out) == 0 && SameFile(out, target);
}

bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // A stream another program left non-blocking: wait until it drains.
        pollfd wait{fd, POLLOUT, 0};
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR) return false;
        continue;
      }
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// A file without a name in the temporary folder.
int OpenSpool() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = std::string(folder) + "/vexplot-XXXXXX";
  DeferredSignals held;
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

OutputKind ClassifyOutput(const fs::path& target) {
  if (target == "-") return OutputKind::kStream;
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return OutputKind::kNew;
  if (S_ISDIR(st.st_mode)) return OutputKind::kFolder;
  if (!S_ISREG(st.st_mode) || IsStandardOutput(st)) return OutputKind::kStream;
  return OutputKind::kFile;
}

std::string ShownOutput(const fs::path& target) { return target == "-" ? "standard output" : target.string(); }

DeferredSignals::DeferredSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
  pthread_sigmask(SIG_BLOCK, &held, &m_saved);
}

DeferredSignals::~DeferredSignals() { pthread_sigmask(SIG_SETMASK, &m_saved, nullptr); }

void RemoveUnfinishedOutputs() noexcept {
  for (TemporaryEntry& entry : g_temporaries)
    if (entry.state.load() == 2) ::unlinkat(entry.folder, entry.name, 0);
}

OutputFile::~OutputFile() { Reset(); }

bool OutputFile::Fail(const std::string& what, int error) {
  if (m_error.empty()) m_error = error != 0 ? what + ": " + Reason(error) : what;
  return false;
}

void OutputFile::Reset() {
  if (m_fd >= 0) ::close(m_fd);
  if (!m_temporary.empty()) {
    DeferredSignals held;
    ::unlinkat(m_folder, m_temporary.c_str(), 0);
    Unregister(m_slot);
  }
  if (m_folder >= 0) ::close(m_folder);
  if (m_ownsStream && m_stream >= 0) ::close(m_stream);
  m_fd = m_folder = m_stream = m_slot = -1;
  m_ownsStream = false;
  m_temporary.clear();
  m_mode = Mode::kNone;
}

void OutputFile::Abandon() { Reset(); }

bool OutputFile::Open(const fs::path& target, bool keepExisting) {
  Reset();
  m_error.clear();
  m_nameTaken = false;
  m_keepExisting = keepExisting;
  m_target = target;
  m_shown = ShownOutput(target);
  switch (ClassifyOutput(target)) {
    case OutputKind::kFolder:
      return Fail("cannot write " + m_shown + ": it is a folder", 0);
    case OutputKind::kStream:
      return OpenStream(target);
    case OutputKind::kNew:
    case OutputKind::kFile:
      return OpenFile(target);
  }
  return false;
}

bool OutputFile::OpenStream(const fs::path& target) {
  struct stat st {};
  if (target == "-" || (::stat(target.c_str(), &st) == 0 && IsStandardOutput(st))) {
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return Fail("cannot write " + m_shown, EBADF);
    m_stream = STDOUT_FILENO;
  } else {
    // A FIFO waits here for its reader.
    do {
      m_stream = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (m_stream < 0 && errno == EINTR);
    if (m_stream < 0) return Fail("cannot write " + m_shown, errno);
    m_ownsStream = true;
  }
  m_fd = OpenSpool();
  if (m_fd < 0) {
    const int error = errno;
    Reset();
    return Fail("cannot write " + m_shown + ": no temporary file for it", error);
  }
  m_mode = Mode::kStream;
  return true;
}

bool OutputFile::OpenFile(const fs::path& given) {
  // A link is followed, so the file it names is replaced and the link stays.
  std::error_code ec;
  fs::path target = given;
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  m_target = target;
  m_name = target.filename().string();
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (m_folder < 0) return Fail("cannot write " + m_shown + ": cannot create a file in " + folder.string(), errno);
  const long longest = ::fpathconf(m_folder, _PC_NAME_MAX);
  if (longest > 0 && m_name.size() > static_cast<size_t>(longest)) {
    Reset();
    return Fail("cannot write " + m_shown + ": its name has " + std::to_string(m_name.size()) +
                    " bytes, more than the " + std::to_string(longest) + " the file system takes",
                0);
  }

  // 0666 less the umask, as any new file; an existing target's own
  // permissions are carried over below.
  m_fd = ::openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (m_fd >= 0) {
    m_mode = Mode::kUnnamed;
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) {
    // The file system has no unnamed files: a hidden one, removed on a signal.
    DeferredSignals held;
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
      m_temporary = TemporaryName(m_name);
      m_fd = ::openat(m_folder, m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (m_fd < 0 && errno != EEXIST) break;
    }
    if (m_fd < 0) {
      const int error = errno;
      m_temporary.clear();
      Reset();
      return Fail("cannot write " + m_shown + ": cannot create a file in " + folder.string(), error);
    }
    m_slot = Register(m_folder, m_temporary);
    m_mode = Mode::kNamed;
  } else {
    const int error = errno;
    Reset();
    return Fail("cannot write " + m_shown + ": cannot create a file in " + folder.string(), error);
  }
  struct stat existing {};
  if (::fstatat(m_folder, m_name.c_str(), &existing, 0) == 0 && S_ISREG(existing.st_mode))
    ::fchmod(m_fd, existing.st_mode & 07777);
  return true;
}

bool OutputFile::Commit() {
  if (m_fd < 0) return Fail("nothing to write to " + m_shown, 0);
  bool ok = false;
  if (m_mode == Mode::kStream) {
    ok = CopyToStream();
  } else if (::fsync(m_fd) != 0) {
    Fail("cannot write " + m_shown, errno);
  } else {
    ok = m_mode == Mode::kUnnamed ? PlaceUnnamed() : PlaceNamed();
  }
  // The content was synced (or copied) already; what closing a stream of
  // our own says is the last word on whether it took it.
  if (ok && m_ownsStream) {
    const int stream = m_stream;
    m_stream = -1;
    m_ownsStream = false;
    if (::close(stream) != 0) ok = Fail("cannot write " + m_shown, errno);
  }
  Reset();
  return ok;
}

bool OutputFile::PlaceUnnamed() {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
  auto linkAs = [&](const std::string& name) {
    if (::linkat(AT_FDCWD, self, m_folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    const int error = errno;
    // Without /proc, linking a descriptor needs its own flag (and a
    // privilege an ordinary user may lack).
    if (error == ENOENT && ::linkat(m_fd, "", m_folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    errno = error;
    return false;
  };
  if (m_keepExisting) {
    if (linkAs(m_name)) return true;
    if (errno == EEXIST) {
      m_nameTaken = true;
      return Fail(m_shown + " appeared while this was being written; it is kept", 0);
    }
    return Fail("cannot write " + m_shown, errno);
  }
  // Linked under a temporary name, then renamed over the old file in one
  // step: the name shows the old file or the new one, never neither.
  DeferredSignals held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = TemporaryName(m_name);
    if (!linkAs(temporary)) {
      if (errno == EEXIST) continue;
      return Fail("cannot write " + m_shown, errno);
    }
    if (::renameat(m_folder, temporary.c_str(), m_folder, m_name.c_str()) == 0) return true;
    const int error = errno;
    ::unlinkat(m_folder, temporary.c_str(), 0);
    return Fail("cannot replace " + m_shown, error);
  }
  return Fail("cannot write " + m_shown, EEXIST);
}

bool OutputFile::PlaceNamed() {
  DeferredSignals held;
  int error = 0;
  bool linked = false;  // the file has both names now
  if (!m_keepExisting) {
    if (::renameat(m_folder, m_temporary.c_str(), m_folder, m_name.c_str()) != 0) error = errno;
  } else if (::renameat2(m_folder, m_temporary.c_str(), m_folder, m_name.c_str(), RENAME_NOREPLACE) != 0) {
    error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
      // No such rename here: a hard link takes the name only if it is free.
      error = ::linkat(m_folder, m_temporary.c_str(), m_folder, m_name.c_str(), 0) == 0 ? 0 : errno;
      linked = error == 0;
      if (error == EPERM || error == EOPNOTSUPP) {
        // Nor hard links: the narrowest check there is.
        struct stat st {};
        error = ::fstatat(m_folder, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? EEXIST : 0;
        if (error == 0 && ::renameat(m_folder, m_temporary.c_str(), m_folder, m_name.c_str()) != 0) error = errno;
      }
    }
  }
  if (error == EEXIST) {
    m_nameTaken = true;
    return Fail(m_shown + " appeared while this was being written; it is kept", 0);
  }
  if (error != 0) return Fail((m_keepExisting ? "cannot write " : "cannot replace ") + m_shown, error);
  if (linked) ::unlinkat(m_folder, m_temporary.c_str(), 0);
  Unregister(m_slot);
  m_slot = -1;
  m_temporary.clear();
  return true;
}

bool OutputFile::CopyToStream() {
  if (::lseek(m_fd, 0, SEEK_SET) != 0) return Fail("cannot read back the output for " + m_shown, errno);
  std::string block(kCopyBlock, '\0');
  for (;;) {
    const ssize_t n = ::read(m_fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot read back the output for " + m_shown, errno);
    }
    if (n == 0) return true;
    if (!WriteAll(m_stream, block.data(), static_cast<size_t>(n))) return Fail("cannot write " + m_shown, errno);
  }
}

}  // namespace host
