// OutputFile: one output of the host (a plot file, a picture) that appears
// under its name only when it is complete, and whatever stands under that
// name is never half replaced.
//
// Contract:
// - Open(target, keepExisting): target "-" is the program's standard
//   output. An existing target that is no regular file (a FIFO, a device,
//   a socket, a terminal) or that is the program's standard output is a
//   stream: it is opened now (a FIFO waits for its reader, as any writer
//   of one does) and written into at Commit; it is never replaced. A
//   folder is refused. Anything else is a file: the content goes into a
//   file without a name in the target's folder where the file system
//   offers one (O_TMPFILE), else into a hidden temporary file there, whose
//   name is never longer than the target's own (at least 16 bytes), so
//   every name the file system takes can be written. A link is followed:
//   the file it names is the target and the link stays.
// - Descriptor(): where the content goes until Commit. For a stream it is
//   a spool file without a name in the temporary folder ($TMPDIR or /tmp):
//   a stream is written only once the content is complete, so a failed
//   output never reaches a reader half made.
// - Commit(): the content is synced and put in place: a file is linked
//   under its name; with keepExisting only if the name is still free (a
//   file that appeared meanwhile is kept and NameTaken() says so),
//   otherwise it replaces what is there in one rename. A stream gets the
//   content copied into it. False with Error() set when anything failed;
//   then nothing is left behind and the target is as it was.
// - Abandon() or destruction before Commit drops the content.
// - The permissions of a replaced regular file are carried over; a new file
//   gets 0666 less the umask.
//
// Signals: a named temporary file exists only where the file system offers
// no unnamed one; RemoveUnfinishedOutputs() removes every such file of the
// process and may be called from a signal handler. An unnamed file needs
// no cleaning: it goes with the process however the process ends.
#pragma once

#include <signal.h>

#include <filesystem>
#include <string>

#include "platform/win/WinTypes.h"

namespace host {

// What an output name stands for, looked at before anything is written.
enum class OutputKind {
  kNew,      // nothing there yet
  kFile,     // a regular file, which a finished output replaces
  kFolder,   // refused
  kStream,   // standard output, a FIFO, a device: written into, never replaced
};
VEX_EXPORT OutputKind ClassifyOutput(const std::filesystem::path& target);

// How a target is named in messages: "standard output" for "-".
VEX_EXPORT std::string ShownOutput(const std::filesystem::path& target);

class VEX_EXPORT OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open(const std::filesystem::path& target, bool keepExisting);
  int Descriptor() const { return m_fd; }
  bool Commit();
  void Abandon();

  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Error() const { return m_error; }
  // Commit found the name taken by a file that appeared after Open.
  bool NameTaken() const { return m_nameTaken; }
  // The file that is written: the target, links followed.
  const std::filesystem::path& Target() const { return m_target; }

 private:
  enum class Mode { kNone, kUnnamed, kNamed, kStream };
  bool Fail(const std::string& what, int error);
  bool OpenFile(const std::filesystem::path& target);
  bool OpenStream(const std::filesystem::path& target);
  bool PlaceUnnamed();
  bool PlaceNamed();
  bool CopyToStream();
  void Reset();

  std::filesystem::path m_target;
  std::string m_shown;       // the target as messages name it
  std::string m_name;        // the target's file name in its folder
  std::string m_temporary;   // a named temporary file's name in the folder
  Mode m_mode = Mode::kNone;
  int m_fd = -1;             // the content: a file in the folder, or the spool
  int m_folder = -1;         // the target's folder
  int m_stream = -1;         // a stream's own descriptor
  bool m_ownsStream = false;
  bool m_keepExisting = false;
  bool m_nameTaken = false;
  int m_slot = -1;           // the named temporary file's entry for signal handlers
  std::string m_error;
};

// Removes the named temporary files of every unfinished output of this
// process. Async-signal-safe.
VEX_EXPORT void RemoveUnfinishedOutputs() noexcept;

// Holds back SIGINT, SIGTERM, SIGHUP and SIGQUIT for a scope (in the calling
// thread), so a few steps that must not be cut apart run to their end; a
// signal that came meanwhile is delivered when the scope ends.
class VEX_EXPORT DeferredSignals {
 public:
  DeferredSignals();
  ~DeferredSignals();
  DeferredSignals(const DeferredSignals&) = delete;
  DeferredSignals& operator=(const DeferredSignals&) = delete;

 private:
  sigset_t m_saved;
};

}  // namespace host
