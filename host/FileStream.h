// FileStream: the host's output stream for one plot file, the stream the host
// hands to the driver's output-file callback (slot 19).
//
// Contract (the HostStream slots, as the driver calls them):
// - Open(fileName, documentName): fileName is a zero-terminated wide path
//   that may use '\' as a folder separator. Opens a new temporary file beside
//   the target (same folder, so the final rename cannot cross file systems).
//   Nonzero on success; 0 when there is no name or no temporary file can be
//   made. The target is not touched. Opening again drops what an earlier,
//   unfinished open had written.
// - Write(bytes, count): appends to an in-memory buffer, written out in large
//   blocks; the driver makes thousands of small writes and never looks at
//   the result. A failed write (disk full, file too large) is recorded, the
//   stream stops writing, and the page will not be committed.
// - EndPage(): flushes, syncs and closes the temporary file and renames it
//   over the target, so the target changes only once the page is complete.
//   1 on success, 0 when anything failed; then the temporary file is removed
//   and an existing target is left exactly as it was.
// - After EndPage the file is closed: a further EndPage answers as the first
//   did, and a further write is dropped and recorded as a failure.
// Destroying the stream (or Abandon) before EndPage, as a failed or cancelled
// plot does, removes the temporary file: an existing file is never destroyed
// by a plot that did not finish.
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
  void CloseAndRemoveTemporary();

  std::filesystem::path m_target;
  std::filesystem::path m_temporary;
  std::u16string m_documentName;
  std::vector<char> m_buffer;
  std::string m_error;
  uint64_t m_bytes = 0;
  int m_fd = -1;
  bool m_completed = false;
};

}  // namespace host
