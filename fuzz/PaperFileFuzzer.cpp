// Fuzz target: the host's paper file, read and written through the host
// library.
//
// The input is the file. Every paper read from it must come back exactly
// from its own line; writing the list back must keep every comment and
// damaged line, give the same papers on the next read, and change nothing
// when done twice. The size and buffer queries of HT_DefaultDeviceCapabilities
// get buffers of exactly the size the size query announced, and one paper is
// created, changed and deleted through the host functions.
//
// The list is parsed once per version of the file, so the file is also
// rewritten in place at once with as many bytes, one changed (a version its
// size, inode and times may not tell apart): it must read as a fresh name
// of the same file reads. Every change holds the file's lock: afterwards
// the lock is free again, and a change that is refused (a number or a name
// taken, a paper not there, a paper as it is) says why and leaves the bytes.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "driver/HostInterface.h"
#include "fuzz/FuzzSupport.h"
#include "host/PaperFile.h"
#include "platform/win/FileLock.h"
#include "platform/win/WideText.h"

namespace {

using host::PaperChange;
using host::PaperFileState;
using host::PaperList;

bool SamePapers(const std::vector<PaperSize>& a, const std::vector<PaperSize>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](const PaperSize& x, const PaperSize& y) { return std::memcmp(&x, &y, sizeof x) == 0; });
}

// The lines of a file that are neither papers nor blank: comments and damaged lines.
std::vector<std::string> KeptLines(const std::string& text) {
  std::vector<std::string> kept;
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!host::ParsePaperLine(line) && line.find_first_not_of(" \t\r\v\f") != std::string::npos)
      kept.push_back(line);
    start = end + 1;
  }
  return kept;
}

// The list as a name of the file that no read has seen gives it.
PaperList Fresh(const std::filesystem::path& path) {
  static unsigned counter = 0;
  const auto link = path.parent_path() / ("fresh-" + std::to_string(++counter) + ".txt");
  std::error_code ec;
  std::filesystem::create_hard_link(path, link, ec);
  FUZZ_CHECK(!ec, "no second name for the file: %s", ec.message().c_str());
  PaperList list = host::ReadPaperList(fuzz::Wide(link));
  std::filesystem::remove(link, ec);
  return list;
}

// No change holds the file's lock once it is done.
void LockIsFree(const std::filesystem::path& path) {
  const auto lock = win::FileLock::LockFileOf(path);
  const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  FUZZ_CHECK(fd >= 0, "a change left no lock file beside the paper file");
  FUZZ_CHECK(::flock(fd, LOCK_EX | LOCK_NB) == 0, "a change left the paper file locked");
  ::close(fd);
}

// A refused change: its result, its reason, and the file's bytes as they were.
void Refused(int32_t result, PaperChange why, const std::filesystem::path& path, const std::string& before,
             const char* what) {
  FUZZ_CHECK(result == 0, "%s was made", what);
  FUZZ_CHECK(host::LastPaperChange().outcome == why, "%s was refused for reason %d, not %d", what,
             static_cast<int>(host::LastPaperChange().outcome), static_cast<int>(why));
  FUZZ_CHECK(fuzz::ReadBytes(path) == before, "%s was refused and changed the file", what);
}

void QueryEveryWay(const std::u16string& file, size_t expected) {
  const int32_t count = HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, nullptr, nullptr, file.c_str());
  FUZZ_CHECK(count >= 0 && static_cast<size_t>(count) == expected, "size query answered %d, the list has %zu",
             count, expected);
  const auto n = static_cast<size_t>(count);
  std::vector<PaperSize> records(n);
  FUZZ_CHECK(HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, records.data(), nullptr, file.c_str()) == count,
             "record query answered differently");
  for (uint16_t query : {DC_PAPERS, DC_PAPERNAMES, DC_PAPERSIZE}) {
    HT_DefaultDeviceCapabilities(query, nullptr, nullptr, file.c_str());
    const size_t unit = query == DC_PAPERS ? sizeof(WORD) : query == DC_PAPERNAMES ? 64 * sizeof(char16_t)
                                                                                  : sizeof(POINT);
    std::vector<uint8_t> buffer(n * unit);
    HT_DefaultDeviceCapabilities(query, buffer.empty() ? nullptr : buffer.data(), nullptr, file.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  uint64_t h = fuzz::Hash(input);
  const auto path = fuzz::ScratchDir() / "papers.txt";
  fuzz::WriteBytes(path, input);
  std::u16string file = fuzz::Wide(path);
  if ((h & 1) != 0) std::replace(file.begin(), file.end(), u'/', u'\\');

  const PaperList list = host::ReadPaperList(file);
  FUZZ_CHECK(list.state == PaperFileState::Read, "a readable file was not read");
  for (const PaperSize& paper : list.papers) {
    const std::string line = host::FormatPaperLine(paper);
    const std::optional<PaperSize> back = host::ParsePaperLine(line);
    FUZZ_CHECK(back && std::memcmp(&*back, &paper, sizeof paper) == 0, "paper does not come back from its line: %s",
               line.c_str());
  }
  QueryEveryWay(file, list.papers.size());

  // The same list written back: comments and damaged lines stay, papers read the same.
  const std::string original = fuzz::ReadBytes(path);
  FUZZ_CHECK(host::WritePaperList(file, list.papers), "writing the list back failed");
  const std::string once = fuzz::ReadBytes(path);
  const PaperList again = host::ReadPaperList(file);
  FUZZ_CHECK(SamePapers(again.papers, list.papers), "the papers changed on their way through the file");
  FUZZ_CHECK(again.damagedLines.size() == list.damagedLines.size(), "damaged lines: %zu before, %zu after",
             list.damagedLines.size(), again.damagedLines.size());
  FUZZ_CHECK(KeptLines(once) == KeptLines(original), "a comment or damaged line was lost or changed");
  FUZZ_CHECK(host::WritePaperList(file, again.papers) && fuzz::ReadBytes(path) == once,
             "a second identical write changed the file");

  // Rewritten in place at once, as many bytes, one of them changed: the
  // next read is the new version's.
  std::string bytes = once;
  if (!bytes.empty()) {
    bytes[(h >> 12) % bytes.size()] ^= static_cast<char>(1 + (h >> 24) % 127);
    fuzz::WriteBytes(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    const PaperList now = host::ReadPaperList(file), fresh = Fresh(path);
    FUZZ_CHECK(SamePapers(now.papers, fresh.papers) && now.damagedLines == fresh.damagedLines,
               "a file rewritten in place reads as its earlier version");
    QueryEveryWay(file, fresh.papers.size());
    FUZZ_CHECK(host::WritePaperList(file, list.papers), "writing the list back failed");
  }

  // Changes that must be refused, each for its reason.
  const PaperList current = host::ReadPaperList(file);
  const std::string before = fuzz::ReadBytes(path);
  LockIsFree(path);
  if (!current.papers.empty()) {
    // The first paper of some number: the one a change of that number finds.
    const int32_t picked = current.papers[(h >> 16) % current.papers.size()].number;
    const PaperSize& some = *std::find_if(current.papers.begin(), current.papers.end(),
                                          [&](const PaperSize& p) { return p.number == picked; });
    PaperSize clash = host::MakePaper(some.number, u"Another name \x1F", 100, 100, 0, 0, 0, 0);
    if (some.number >= 1)
      Refused(HT_DefaultCreatePaper(nullptr, &clash, file.c_str()), PaperChange::NumberTaken, path, before,
              "a paper of a number taken");
    PaperSize sameName = some;
    sameName.number = 1 + static_cast<int32_t>((h >> 3) % 1000000);
    if (std::none_of(current.papers.begin(), current.papers.end(),
                     [&](const PaperSize& p) { return p.number == sameName.number; }))
      Refused(HT_DefaultCreatePaper(nullptr, &sameName, file.c_str()), PaperChange::NameTaken, path, before,
              "a paper of a name taken");
    FUZZ_CHECK(HT_DefaultModifyPaper(nullptr, &some, file.c_str()) == 1, "a paper as it is was not accepted");
    FUZZ_CHECK(host::LastPaperChange().outcome == PaperChange::Unchanged, "a paper as it is was written");
    FUZZ_CHECK(fuzz::ReadBytes(path) == before, "a change of nothing changed the file");
  }
  int32_t missing = -7;
  if (std::none_of(current.papers.begin(), current.papers.end(), [&](const PaperSize& p) { return p.number == missing; }))
    Refused(HT_DefaultDeletePaper(nullptr, &missing, file.c_str()), PaperChange::NotFound, path,
            fuzz::ReadBytes(path), "a delete of a paper not there");
  LockIsFree(path);

  // One paper through the host functions: created, changed, deleted.
  PaperSize paper = host::MakePaper(static_cast<int32_t>(650 + (h >> 8) % 1000), u"Fuzz paper",
                                         static_cast<int32_t>((h >> 20) % 20000), 2970, 10, 10, 10, 10);
  const int32_t created = HT_DefaultCreatePaper(nullptr, &paper, file.c_str());
  const PaperList afterCreate = host::ReadPaperList(file);
  FUZZ_CHECK(afterCreate.papers.size() == list.papers.size() + (created ? 1 : 0),
             "create answered %d and the list went from %zu to %zu", created, list.papers.size(),
             afterCreate.papers.size());
  LockIsFree(path);
  if (!afterCreate.papers.empty()) {
    PaperSize changed = afterCreate.papers[(h >> 40) % afterCreate.papers.size()];
    changed.width ^= 1;
    HT_DefaultModifyPaper(nullptr, &changed, file.c_str());
    int32_t number = changed.number;
    const int32_t deleted = HT_DefaultDeletePaper(nullptr, &number, file.c_str());
    FUZZ_CHECK(deleted == 1, "deleting a listed paper failed");
    FUZZ_CHECK(host::ReadPaperList(file).papers.size() == afterCreate.papers.size() - 1,
               "delete did not remove exactly one paper");
  }
  return 0;
}
