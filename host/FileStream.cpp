// The host's output stream: buffered writes into an output that appears
// under its name only when the page ends complete (host/OutputFile.h).
#include "host/FileStream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/PieceCopy.h"
#include "platform/win/Paths.h"
#include "platform/win/WideText.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Large enough that a page of small pieces costs few system calls.
constexpr size_t kBufferSize = 64 * 1024;

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

}  // namespace

FileStream::FileStream() : m_buffer(kBufferSize) {}

FileStream::~FileStream() { CloseAndRemoveTemporary(); }

void FileStream::Fail(const std::string& what, int error) {
  if (m_error.empty()) m_error = what + ": " + Reason(error);
}

void FileStream::CloseAndRemoveTemporary() {
  m_output.Abandon();
  m_used = 0;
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
  if (!m_output.Open(m_target, m_keepExisting)) {
    m_error = m_output.Error();
    return 0;
  }
  m_target = m_output.Target();
  return 1;
}

bool FileStream::WriteOut(const char* bytes, size_t count) {
  const int fd = m_output.Descriptor();
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write " + host::ShownOutput(m_target), errno);
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool FileStream::Flush() {
  if (!WriteOut(m_buffer.data(), m_used)) return false;
  m_used = 0;
  return true;
}

int32_t FileStream::Write(const void* bytes, int32_t count) {
  if (!m_output.IsOpen()) {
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
  if (m_used + n > kBufferSize) {
    if (!Flush()) return 0;
  }
  const char* p = static_cast<const char*>(bytes);
  if (n >= kBufferSize) {
    // A large piece (image data) goes straight out.
    if (!WriteOut(p, n)) return 0;
  } else if (n > 0) {
    CopyPiece(m_buffer.data() + m_used, p, n);
    m_used += n;
  }
  m_bytes += n;
  return count;
}

int32_t FileStream::EndPage() {
  if (!m_output.IsOpen()) {
    if (m_completed) return m_error.empty() ? 1 : 0;  // the page was ended already
    if (m_error.empty()) m_error = "page end without an open output file";
    return 0;
  }
  const bool ok = m_error.empty() && Flush() && m_output.Commit();
  if (!ok) {
    if (m_error.empty()) m_error = m_output.Error();
    CloseAndRemoveTemporary();
    return 0;
  }
  m_used = 0;
  m_completed = true;
  return 1;
}

}  // namespace host
