// Fuzz target: the host's paper file, read and written through the host
// library.
//
// The input is the file. Every paper read from it must come back exactly
// from its own line; writing the list back must keep every comment and
// damaged line, give the same papers on the next read, and change nothing
// when done twice. The size and buffer queries of HT_DefaultDeviceCapabilities
// get buffers of exactly the size the size query announced, and one paper is
// created, changed and deleted through the host functions.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/HostInterface.h"
#include "fuzz/FuzzSupport.h"
#include "host/PaperFile.h"
#include "platform/win/WideText.h"

namespace {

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

  // One paper through the host functions: created, changed, deleted.
  PaperSize paper = host::MakePaper(static_cast<int32_t>(650 + (h >> 8) % 1000), u"Fuzz paper",
                                         static_cast<int32_t>((h >> 20) % 20000), 2970, 10, 10, 10, 10);
  const int32_t created = HT_DefaultCreatePaper(nullptr, &paper, file.c_str());
  const PaperList afterCreate = host::ReadPaperList(file);
  FUZZ_CHECK(afterCreate.papers.size() == list.papers.size() + (created ? 1 : 0),
             "create answered %d and the list went from %zu to %zu", created, list.papers.size(),
             afterCreate.papers.size());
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
