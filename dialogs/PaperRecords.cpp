#include "dialogs/PaperRecords.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>

#include "platform/win/WideText.h"

namespace dialogs {

std::optional<std::vector<PaperSize>> ReadPaperRecords(const std::function<int32_t(void* buffer)>& query) {
  const int32_t count = query(nullptr);
  if (count < 0) return std::nullopt;
  // The buffer's size is a 32-bit byte count where the host expects it.
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(PaperSize);
  if (bytes > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  std::vector<PaperSize> papers;
  if (count == 0) return papers;
  try {
    // Zero-filled: whatever the host leaves unfilled reads as an empty record.
    papers.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  query(papers.data());
  return papers;
}

std::u16string_view PaperName(const PaperSize& paper) { return win::FixedWideView(paper.name, kPaperNameChars); }

void SetPaperName(PaperSize& paper, std::u16string_view name) {
  std::memset(paper.name, 0, sizeof paper.name);
  const size_t count = std::min(name.size(), kPaperNameChars);
  std::copy_n(name.begin(), count, paper.name);
}

int32_t SmallestFreePaperNumber(std::span<const PaperSize> papers) {
  // The same number as scanning the list again after every clash, without
  // the quadratic rescans on a long list.
  std::vector<int32_t> used;
  for (const PaperSize& paper : papers)
    if (paper.number >= kFirstCustomPaperNumber) used.push_back(paper.number);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  int32_t number = kFirstCustomPaperNumber;
  // A list short enough for a 32-bit buffer leaves a number free long before
  // the 32-bit range ends.
  for (const int32_t taken : used) {
    if (taken != number) break;
    ++number;
  }
  return number;
}

namespace {
bool IsWhiteSpace(char16_t c) {
  // The white space of Unicode, so that the ideographic blank of a Chinese
  // or Japanese keyboard is trimmed as an ASCII blank is.
  return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x0085 || c == 0x00A0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}
}  // namespace

std::u16string TrimWhiteSpace(std::u16string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsWhiteSpace(text[first])) ++first;
  while (last > first && IsWhiteSpace(text[last - 1])) --last;
  return std::u16string(text.substr(first, last - first));
}

std::u16string FormatMessageNumber(std::u16string_view text, int32_t value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const std::u16string number(digits, end);
  std::u16string result(text);
  const size_t at = result.find(u"%d");
  if (at != std::u16string::npos) result.replace(at, 2, number);
  return result;
}

}  // namespace dialogs
