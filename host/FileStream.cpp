// The host's output stream: buffered writes into a temporary file beside the
// target, committed by rename when the page ends complete.
#include "host/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/win/Paths.h"
#include "platform/win/WideText.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Large enough that a page of small pieces costs few system calls.
constexpr size_t kBufferSize = 64 * 1024;

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

}  // namespace

FileStream::FileStream() { m_buffer.reserve(kBufferSize); }

FileStream::~FileStream() { CloseAndRemoveTemporary(); }

void FileStream::Fail(const std::string& what, int error) {
  if (m_error.empty()) m_error = what + ": " + Reason(error);
}

void FileStream::CloseAndRemoveTemporary() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_temporary.empty()) {
    ::unlink(m_temporary.c_str());
    m_temporary.clear();
  }
  m_buffer.clear();
}

void FileStream::Abandon() { CloseAndRemoveTemporary(); }

int32_t FileStream::Open(const char16_t* fileName, const char16_t* documentName) {
  CloseAndRemoveTemporary();
  m_error.clear();
  m_completed = false;
  m_bytes = 0;
  m_documentName = std::u16string(win::WideView(documentName));
  m_target = win::ToFsPath(win::WideView(fileName));
  if (m_target.empty() || !m_target.has_filename()) {
    m_error = "no output file name";
    return 0;
  }

  // A link is followed, so the file it names is replaced and the link stays.
  std::error_code ec;
  fs::path target = m_target;
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
    m_temporary = folder / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter.fetch_add(1)));
    // 0666 less the umask, as any new file; an existing target's own
    // permissions are carried over below.
    m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd < 0 && errno != EEXIST) break;
  }
  if (m_fd < 0) {
    int error = errno;
    m_temporary.clear();
    Fail("cannot create a file in " + folder.string(), error);
    return 0;
  }
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    ::fchmod(m_fd, existing.st_mode & 07777);
  }
  m_target = target;
  return 1;
}

bool FileStream::Flush() {
  const char* p = m_buffer.data();
  size_t left = m_buffer.size();
  while (left > 0) {
    ssize_t n = ::write(m_fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write " + m_target.string(), errno);
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  m_buffer.clear();
  return true;
}

int32_t FileStream::Write(const void* bytes, int32_t count) {
  if (m_fd < 0) {
    // After the page end the file is whole and in place; what comes later
    // has nowhere to go, and the host program must hear of it.
    if (m_error.empty()) {
      m_error = m_completed ? "output after the page end of " + m_target.string() + " was dropped"
                            : "write without an open output file";
    }
    return 0;
  }
  if (!m_error.empty()) return 0;  // the page is lost already; keep no more of it
  if (count < 0 || (bytes == nullptr && count > 0)) {
    m_error = "invalid write of " + std::to_string(count) + " bytes";
    return 0;
  }
  const auto n = static_cast<size_t>(count);
  if (m_buffer.size() + n > kBufferSize) {
    if (!Flush()) return 0;
  }
  if (n >= kBufferSize) {
    // A large piece (image data) goes straight out.
    const char* p = static_cast<const char*>(bytes);
    size_t left = n;
    while (left > 0) {
      ssize_t written = ::write(m_fd, p, left);
      if (written < 0) {
        if (errno == EINTR) continue;
        Fail("cannot write " + m_target.string(), errno);
        return 0;
      }
      p += written;
      left -= static_cast<size_t>(written);
    }
  } else if (n > 0) {
    const char* p = static_cast<const char*>(bytes);
    m_buffer.insert(m_buffer.end(), p, p + n);
  }
  m_bytes += n;
  return count;
}

int32_t FileStream::EndPage() {
  if (m_fd < 0) {
    if (m_completed) return m_error.empty() ? 1 : 0;  // the page was ended already
    if (m_error.empty()) m_error = "page end without an open output file";
    return 0;
  }
  bool ok = m_error.empty() && Flush();
  if (ok && ::fsync(m_fd) != 0) {
    Fail("cannot write " + m_target.string(), errno);
    ok = false;
  }
  int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0 && ok) {
    Fail("cannot write " + m_target.string(), errno);
    ok = false;
  }
  if (ok && ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
    Fail("cannot replace " + m_target.string(), errno);
    ok = false;
  }
  if (!ok) {
    CloseAndRemoveTemporary();
    return 0;
  }
  m_temporary.clear();
  m_completed = true;
  return 1;
}

}  // namespace host
