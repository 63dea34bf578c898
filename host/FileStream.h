// FileStream: the host's output stream for one plot file, the stream the host
// hands to the driver's output-file callback (slot 19).
//
// Contract (the HostStream slots, as the driver calls them):
// - Open(fileName, documentName): fileName is a zero-terminated wide path
//   that may use '\' as a folder separator; "-" is standard output. The
//   output is opened as host::OutputFile opens it (host/OutputFile.h):
//   a file is written without a name in the target's folder (so the final
//   link cannot cross file systems), a stream (standard output, a FIFO, a
//   device) is spooled. Nonzero on success; 0 when there is no name, the
//   target is a folder, or nothing can be made to write to. The target is
//   not touched. Opening again drops what an earlier, unfinished open had
//   written.
// - Write(bytes, count): appends to an in-memory buffer, written out in large
//   blocks; the driver makes thousands of small writes and never looks at
//   the result. A failed write (disk full, file too large) is recorded, the
//   stream stops writing, and the page will not be committed.
// - EndPage(): flushes and commits the output: a file is synced and linked
//   in place (over the target, or with KeepExisting only where the name is
//   still free), a stream gets the whole page; so the target changes only
//   once the page is complete. 1 on success, 0 when anything failed; then
//   nothing is left behind and an existing target is exactly as it was.
// - After EndPage the file is closed: a further EndPage answers as the first
//   did, and a further write is dropped and recorded as a failure.
// Destroying the stream (or Abandon) before EndPage, as a failed or cancelled
// plot does, drops the unfinished output: an existing file is never
// destroyed by a plot that did not finish.
//
// For the host program: Failed() and Error() say whether and why the plot
// file was not written; a program must check them after the plot and fail
// clearly, because the driver itself does not look at write results.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/HostInterface.h"
#include "host/OutputFile.h"

namespace host {

class VEX_EXPORT FileStream final : public HostStream {
 public:
  FileStream();
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  int32_t Open(const char16_t* fileName, const char16_t* documentName) override;  // 0
  int32_t Write(const void* bytes, int32_t count) override;                       // 2
  int32_t EndPage() override;                                                     // 3

  // Drops the unfinished file: the temporary file goes, the target stays.
  void Abandon();
  // For the opens that follow: a finished page goes in place only if no
  // file has taken the name meanwhile (else the page fails and NameTaken()).
  void KeepExisting(bool keep) { m_keepExisting = keep; }
  bool NameTaken() const { return m_output.NameTaken(); }

  // True once any open, write or commit has failed (until the next Open).
  bool Failed() const { return !m_error.empty(); }
  // The first failure, as text naming the file and the reason; empty when none.
  const std::string& Error() const { return m_error; }
  // True after a page was committed to the target.
  bool Completed() const { return m_completed; }
  // The target of the last Open, as a file-system path.
  const std::filesystem::path& Target() const { return m_target; }
  const std::u16string& DocumentName() const { return m_documentName; }
  // Bytes accepted by Write since the last Open.
  uint64_t BytesWritten() const { return m_bytes; }

 private:
  void Fail(const std::string& what, int error);
  bool Flush();
  bool WriteOut(const char* bytes, size_t count);
  void CloseAndRemoveTemporary();

  host::OutputFile m_output;
  std::filesystem::path m_target;
  std::u16string m_documentName;
  std::vector<char> m_buffer;  // kBufferSize bytes, the first m_used of them waiting
  size_t m_used = 0;
  std::string m_error;
  uint64_t m_bytes = 0;
  bool m_completed = false;
  bool m_keepExisting = false;
};

}  // namespace host
