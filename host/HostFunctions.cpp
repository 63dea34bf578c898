// The host plot library: the functions a driver module calls.
//
// In: a settings file (the driver list), a paper file (the paper list), DIB
// headers, all from outside and all checked before use. Out: buffers the
// caller sized by an earlier query, filled no further than that query said.
// Never: an exception across the boundary, a write past a caller's buffer, or
// a paper file write that loses a line it could not read.
//
// The paper list is read for every call, but parsed once per version of the
// file (host/PaperFile.h): a user or another program may edit it while the
// host runs, and a count query and the records query after it must not cost
// two parses. Changes take the file's inter-process lock from their read to
// their write; why one was not made is kept for the caller
// (host::LastPaperChange).
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "driver/Boundary.h"
#include "driver/HostInterface.h"
#include "host/PaperFile.h"
#include "platform/win/Profile.h"
#include "platform/win/WideText.h"

namespace {

using host::PaperFileState;
using host::PaperList;

constexpr char16_t kBaseSection[] = u"EPSBase";
constexpr size_t kNameChars = sizeof(PaperSize::name) / sizeof(char16_t);

std::u16string_view PathOf(const char16_t* paperFile) { return win::WideView(paperFile); }

// The count each paper file's last size query answered. A caller sizes its
// buffer by that answer; when the file grows before the buffer query (another
// program adds a paper), the buffer query still fills no more entries than
// the buffer holds.
class CountMemory {
 public:
  void Remember(std::u16string_view path, size_t count) {
    std::lock_guard lock(m_mutex);
    m_counts[std::u16string(path)] = count;
  }
  size_t Limit(std::u16string_view path, size_t count) {
    std::lock_guard lock(m_mutex);
    auto it = m_counts.find(std::u16string(path));
    return it == m_counts.end() ? count : std::min(count, it->second);
  }

 private:
  std::mutex m_mutex;
  std::map<std::u16string, size_t> m_counts;
};

CountMemory& Counts() {
  static CountMemory memory;
  return memory;
}

struct Temporary {
  std::mutex mutex;
  std::optional<PaperSize> paper;
};

Temporary& TheTemporary() {
  static Temporary temporary;
  return temporary;
}

int32_t ToResult(size_t n) {
  return n > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? 0 : static_cast<int32_t>(n);
}

using host::PaperChange;
using host::PaperChangeResult;

// One change of the list, its outcome kept for LastPaperChange; 1 when it
// was made (or there was nothing to change), else 0.
int32_t Change(const char16_t* paperFile, const std::function<PaperChange(std::vector<PaperSize>&)>& change) {
  PaperChangeResult result{PaperChange::Unwritable, "has no name"};
  if (paperFile && *paperFile) result = host::ChangePaperList(PathOf(paperFile), change);
  const int32_t done = result.Succeeded() ? 1 : 0;
  host::SetLastPaperChange(std::move(result));
  return done;
}

// A failure before any change was tried (a missing argument).
int32_t Refused() {
  host::SetLastPaperChange({PaperChange::Unwritable, "was not given a paper"});
  return 0;
}

bool SameName(const PaperSize& a, const PaperSize& b) {
  return win::EqualNoCase(win::FixedWideView(a.name, kNameChars), win::FixedWideView(b.name, kNameChars));
}

}  // namespace

namespace host {

void SetTemporaryPaper(const std::optional<PaperSize>& paper) {
  Temporary& t = TheTemporary();
  std::lock_guard lock(t.mutex);
  t.paper = paper;
}

std::optional<PaperSize> TemporaryPaper() {
  Temporary& t = TheTemporary();
  std::lock_guard lock(t.mutex);
  return t.paper;
}

}  // namespace host

extern "C" {

int32_t HT_ListCloseDriver(char16_t* buffer, int32_t size, const char16_t* listFile) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    std::vector<std::u16string> entries{kBaseSection};
    if (listFile && *listFile) {
      for (std::u16string& name : win::ProfileSectionNames(std::u16string(win::WideView(listFile))))
        if (!win::EqualNoCase(name, kBaseSection)) entries.push_back(std::move(name));
    }
    size_t needed = 1;  // the closing empty string
    for (const std::u16string& entry : entries) needed += entry.size() + 1;
    if (!buffer) return ToResult(needed);
    if (size <= 0) return 0;
    // Whole strings only, and always room for the closing empty one.
    const auto capacity = static_cast<size_t>(size);
    size_t used = 0;
    for (const std::u16string& entry : entries) {
      if (used + entry.size() + 1 + 1 > capacity) break;
      std::copy(entry.begin(), entry.end(), buffer + used);
      used += entry.size();
      buffer[used++] = 0;
    }
    buffer[used++] = 0;
    return ToResult(used);
  });
}

int32_t HT_DefaultDeviceCapabilities(uint16_t query, void* output, const DEVMODEW* /*devMode*/,
                                     const char16_t* paperFile) {
  return Guarded<int32_t>(-1, [&]() -> int32_t {
    if (query != DC_PAPER_RECORDS && query != DC_PAPERS && query != DC_PAPERNAMES && query != DC_PAPERSIZE)
      return -1;
    PaperList list = host::ReadPaperList(PathOf(paperFile));
    // A paper file that cannot be read offers no papers of its own; 0 rather
    // than the error result, which a caller could take as a count and size a
    // buffer by.
    if (list.state == PaperFileState::Failed) list.papers.clear();
    if (const std::optional<PaperSize> temporary = host::TemporaryPaper()) list.papers.push_back(*temporary);
    const std::u16string_view path = PathOf(paperFile);
    if (!output) {
      Counts().Remember(path, list.papers.size());
      return ToResult(list.papers.size());
    }
    const size_t n = Counts().Limit(path, list.papers.size());
    for (size_t i = 0; i < n; ++i) {
      const PaperSize& paper = list.papers[i];
      switch (query) {
        case DC_PAPER_RECORDS:
          std::memcpy(static_cast<PaperSize*>(output) + i, &paper, sizeof paper);
          break;
        case DC_PAPERS: {
          // Windows paper numbers are 16-bit in this query.
          const auto number = static_cast<WORD>(paper.number);
          std::memcpy(static_cast<WORD*>(output) + i, &number, sizeof number);
          break;
        }
        case DC_PAPERNAMES: {
          char16_t name[kNameChars]{};
          const std::u16string_view text = win::FixedWideView(paper.name, kNameChars);
          std::copy(text.begin(), text.end(), name);
          std::memcpy(static_cast<char16_t*>(output) + i * kNameChars, name, sizeof name);
          break;
        }
        case DC_PAPERSIZE: {
          const POINT extent{paper.width, paper.height};
          std::memcpy(static_cast<POINT*>(output) + i, &extent, sizeof extent);
          break;
        }
        default:
          break;
      }
    }
    return ToResult(n);
  });
}

int32_t HT_DefaultCreatePaper(DEVMODEW* /*devMode*/, const PaperSize* paper, const char16_t* paperFile) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (!paper || paper->number < 1) return Refused();
    return Change(paperFile, [&](std::vector<PaperSize>& papers) {
      if (std::any_of(papers.begin(), papers.end(), [&](const PaperSize& p) { return p.number == paper->number; }))
        return PaperChange::NumberTaken;
      if (std::any_of(papers.begin(), papers.end(), [&](const PaperSize& p) { return SameName(p, *paper); }))
        return PaperChange::NameTaken;
      papers.push_back(*paper);
      return PaperChange::Done;
    });
  });
}

int32_t HT_DefaultModifyPaper(DEVMODEW* /*devMode*/, const PaperSize* paper, const char16_t* paperFile) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (!paper) return Refused();
    return Change(paperFile, [&](std::vector<PaperSize>& papers) {
      auto it = std::find_if(papers.begin(), papers.end(), [&](const PaperSize& p) { return p.number == paper->number; });
      if (it == papers.end()) return PaperChange::NotFound;
      if (std::memcmp(&*it, paper, sizeof *paper) == 0) return PaperChange::Unchanged;
      // A name another paper has taken meanwhile would make two of a name.
      if (std::any_of(papers.begin(), papers.end(),
                      [&](const PaperSize& p) { return p.number != paper->number && SameName(p, *paper); }))
        return PaperChange::NameTaken;
      *it = *paper;
      return PaperChange::Done;
    });
  });
}

int32_t HT_DefaultDeletePaper(DEVMODEW* /*devMode*/, int32_t* paperNumber, const char16_t* paperFile) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (!paperNumber) return Refused();
    const int32_t number = *paperNumber;
    return Change(paperFile, [&](std::vector<PaperSize>& papers) {
      auto it = std::find_if(papers.begin(), papers.end(), [&](const PaperSize& p) { return p.number == number; });
      if (it == papers.end()) return PaperChange::NotFound;
      papers.erase(it);
      return PaperChange::Done;
    });
  });
}

int32_t HT_WritePaperFile(const char16_t* paperFile, const PaperSize* papers, int32_t count) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (count < 0 || (count > 0 && !papers)) return Refused();
    return Change(paperFile, [&](std::vector<PaperSize>& list) {
      list.assign(papers, papers + count);
      return PaperChange::Done;
    });
  });
}

int32_t HT_GetDIBColorCount(const BITMAPINFOHEADER* header) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (!header) return 0;
    const int64_t bits = header->biBitCount;
    if (bits >= 1 && bits <= 8) {
      const int64_t full = int64_t{1} << bits;
      // More entries than the bit count can index cannot be used.
      return static_cast<int32_t>(header->biClrUsed == 0 ? full : std::min<int64_t>(header->biClrUsed, full));
    }
    // Deeper bitmaps carry a table only when biClrUsed asks for one.
    return ToResult(header->biClrUsed);
  });
}

int32_t HT_GetDIBPixelSize(const BITMAPINFOHEADER* header) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (!header) return 0;
    // Compressed pixels have no size but the one the header states.
    const DWORD compression = header->biCompression;
    if (compression == BI_RLE8 || compression == BI_RLE4 || compression == BI_JPEG || compression == BI_PNG)
      return ToResult(header->biSizeImage);
    const int64_t width = header->biWidth;
    const int64_t height = header->biHeight < 0 ? -int64_t{header->biHeight} : int64_t{header->biHeight};
    const int64_t bits = header->biBitCount;
    if (width < 0 || bits <= 0) return 0;
    // Each row is padded to a whole number of 32-bit words. Width times bits
    // stays below 2^47; the product with the height is checked before it is
    // formed.
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    const int64_t rowBytes = (width * bits + 31) / 32 * 4;
    if (rowBytes > kMax || (rowBytes > 0 && height > kMax / rowBytes)) return 0;
    return static_cast<int32_t>(rowBytes * height);
  });
}

}  // extern "C"
