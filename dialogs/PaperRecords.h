// What both configuration dialogs do with the host's paper records: read
// the whole list in two calls (count, then records), show a record's name,
// and number and name the papers that the custom paper dialog adds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/HostInterface.h"

namespace dialogs {

// Characters of a paper record's name field.
inline constexpr size_t kPaperNameChars = 64;
// Papers that the custom paper dialog adds are numbered from here upward,
// clear of the Windows paper numbers and the host's own.
inline constexpr int32_t kFirstCustomPaperNumber = 650;

// The host's paper list through `query`, which answers the number of
// records when handed no buffer and fills a buffer of that many records
// otherwise. Nothing when no buffer can be had: a negative count, a size
// that does not fit in 32 bits, or no memory for it.
std::optional<std::vector<PaperSize>> ReadPaperRecords(const std::function<int32_t(void* buffer)>& query);

// The name of a record, up to its first zero or its 64 characters, whichever
// comes first: a record from the paper file need not be terminated.
std::u16string_view PaperName(const PaperSize& paper);
// Copies at most 64 characters of `name` into the record; the rest of the
// field is zero.
void SetPaperName(PaperSize& paper, std::u16string_view name);

// The smallest number from 650 upward that no record of `papers` carries.
int32_t SmallestFreePaperNumber(std::span<const PaperSize> papers);

// `text` without the white space around it.
std::u16string TrimWhiteSpace(std::u16string_view text);

// A message text with its "%d" replaced by `value`.
std::u16string FormatMessageNumber(std::u16string_view text, int32_t value);

}  // namespace dialogs
