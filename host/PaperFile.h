// The host's paper file: the list of PaperSize records a driver offers.
//
// The format is ours and meant to be read and edited by people: UTF-8 text,
// one paper a line, lengths in tenths of a millimetre:
//
//   # number  width  height  top  bottom  left  right  reserved  name
//        9    2100    2970   178     178    58     58  00000000  "A4"
//
// `reserved` is the record's four bytes at offset 156 in hexadecimal, in
// memory order; the name is quoted, with \" \\ and \uXXXX escapes (the last
// for control characters and unpaired surrogates, so every name comes back
// exactly), though a hand-written unquoted name (the rest of the line) is
// read too. Lines starting with '#' and blank lines are comments.
//
// Contracts:
// - A file that does not exist offers the default list of standard papers;
//   reading never creates it. Anything but a regular file (a FIFO, a device)
//   is refused without waiting for it.
// - A line that does not parse is reported once on stderr and kept: a write
//   puts it back in its place, byte for byte. A file that exists but cannot
//   be read is never written over. Every write replaces the file atomically.
// - A file is parsed once per version (size, inode, times; see
//   platform/win/VersionCache.h): the host's count query and the records
//   query that follows it read one parse.
// - Every change holds the file's inter-process lock (platform/win/FileLock.h)
//   from its read to its rename, so changes made by several processes at
//   once all arrive, and one that conflicts with another says so.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "driver/HostInterface.h"

namespace host {

enum class PaperFileState { Read, Missing, Failed };

struct PaperList {
  PaperFileState state = PaperFileState::Missing;
  std::vector<PaperSize> papers;       // the default list when the file is missing
  std::vector<int> damagedLines;       // 1-based numbers of the lines kept unread
  std::string error;                   // when Failed: why, to follow the file's name
};

// How a change of the list ended.
enum class PaperChange {
  Done,         // changed and written
  Unchanged,    // nothing to change (the paper is as asked already)
  NumberTaken,  // a paper of that number is in the list
  NameTaken,    // another paper of that name is in the list
  NotFound,     // no paper of that number
  Unreadable,   // the file exists and cannot be read: it is kept as it is
  Unwritable,   // the file cannot be written or locked
  Busy,         // another program held the file's lock too long
};

struct PaperChangeResult {
  PaperChange outcome = PaperChange::Done;
  std::string error;  // Unreadable, Unwritable, Busy: why, to follow the file's name
  bool Succeeded() const { return outcome == PaperChange::Done || outcome == PaperChange::Unchanged; }
};

// The standard papers with their Windows paper numbers, in number order.
VEX_EXPORT std::span<const PaperSize> DefaultPapers();

// Reads the list; path may use '\' separators. Damaged lines are reported on
// stderr, once per process for each file and line.
VEX_EXPORT PaperList ReadPaperList(std::u16string_view path);

// Replaces the list with papers, in that order, keeping comments and damaged
// lines. False (and the file unchanged) when the file exists and cannot be
// read, or cannot be written.
VEX_EXPORT bool WritePaperList(std::u16string_view path, std::span<const PaperSize> papers);

// Reads the list under the file's lock, lets change edit it, and writes it
// when change answers Done (any other answer is handed back, nothing
// written). A missing file starts from the default list.
VEX_EXPORT PaperChangeResult ChangePaperList(std::u16string_view path,
                                             const std::function<PaperChange(std::vector<PaperSize>&)>& change);

// How the last paper change of the calling thread through the host functions
// (HT_DefaultCreatePaper, HT_DefaultModifyPaper, HT_DefaultDeletePaper,
// HT_WritePaperFile) ended: the reason behind their result 0, which says no
// more than "not done".
VEX_EXPORT PaperChangeResult LastPaperChange();
VEX_EXPORT void SetLastPaperChange(PaperChangeResult result);

// One paper line without its line end, and back; nullopt for a line that is
// not a paper (damaged), among them a line whose name holds a zero, which no
// record's name can keep.
VEX_EXPORT std::string FormatPaperLine(const PaperSize& paper);
VEX_EXPORT std::optional<PaperSize> ParsePaperLine(std::string_view line);

// A paper the host offers, in this process only, at the end of every paper
// list it hands a driver (HT_DefaultDeviceCapabilities), also when the paper
// file cannot be read: how a program gives a driver a page of any size for
// one plot without writing the user's paper file. The paper functions that
// change a file (create, modify, delete, write) never see it. None at first;
// nullopt takes it away.
VEX_EXPORT void SetTemporaryPaper(const std::optional<PaperSize>& paper);
VEX_EXPORT std::optional<PaperSize> TemporaryPaper();

// A record with the given values, name zero-filled after its end (its first
// zero, if it holds one).
VEX_EXPORT PaperSize MakePaper(int32_t number, std::u16string_view name, int32_t width, int32_t height,
                               int32_t top, int32_t bottom, int32_t left, int32_t right);

}  // namespace host
