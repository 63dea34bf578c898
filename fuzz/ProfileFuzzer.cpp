// Fuzz target: the private-profile (.ini) reader and writer.
//
// The input is the file. Every section and key it has is read back through
// GetPrivateProfileStringW, with buffers of exactly the size the call is
// told (so a write one character past them is seen), large and cut short.
// Then one key is written, and the file must say what was written while
// every other key of every other section still says what it said; a write
// that is refused must leave the file's bytes as they were. Choices (which
// key, which value, which buffer size) follow a hash of the input, so every
// byte of it stays part of the file.
//
// Lookups are answered from one parse per version of the file, so the
// target also changes the file behind the reader's back: rewritten in place
// at once with as many bytes (a version the file system's size, inode and
// times may not tell apart), it must read as a fresh name of the same file
// reads, which no parse was kept for; and a batch of changes in one write
// (WriteProfileStrings) must give the bytes the same changes give one by one.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/win/Profile.h"
#include "platform/win/WideText.h"

namespace {

constexpr size_t kMaxNames = 40;
constexpr const char16_t* kMissing = u"\x01<missing>\x01";

// Reads one value (or list) into a buffer of exactly size characters.
std::u16string Get(const char16_t* section, const char16_t* key, const char16_t* fallback, DWORD size,
                   const std::u16string& file, DWORD* copied = nullptr) {
  std::vector<char16_t> buffer(size == 0 ? 1 : size, u'\x7777');
  const DWORD n = GetPrivateProfileStringW(section, key, fallback, size == 0 ? nullptr : buffer.data(), size,
                                           file.c_str());
  if (copied) *copied = n;
  if (size == 0) {
    FUZZ_CHECK(n == 0, "a call without a buffer copied %u characters", static_cast<unsigned>(n));
    return {};
  }
  FUZZ_CHECK(n < size, "%u characters copied into a buffer of %u", static_cast<unsigned>(n),
             static_cast<unsigned>(size));
  FUZZ_CHECK(buffer[n] == 0, "the result is not zero-terminated");
  return std::u16string(buffer.data(), n);
}

// The list form: zero-separated strings ended by one more zero.
std::vector<std::u16string> Split(const std::u16string& list) {
  std::vector<std::u16string> items;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(u'\0', start);
    if (end == std::u16string::npos) end = list.size();
    items.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

std::vector<std::u16string> ListOf(const char16_t* section, DWORD size, const std::u16string& file,
                                   std::u16string* raw = nullptr) {
  std::vector<char16_t> buffer(size, u'\x7777');
  const DWORD n = GetPrivateProfileStringW(section, nullptr, u"", buffer.data(), size, file.c_str());
  FUZZ_CHECK(n < size || (size < 2 && n == 0), "list of %u characters in a buffer of %u",
             static_cast<unsigned>(n), static_cast<unsigned>(size));
  // Each string ends with a zero and the list with one more; a list cut to
  // fit ends with two zeros after its cut last string.
  if (size >= 2)
    FUZZ_CHECK(buffer[n] == 0 && (n == 0 ? buffer[1] == 0 : buffer[n - 1] == 0 || (n + 1 < size && buffer[n + 1] == 0)),
               "a list must end with two zeros");
  if (raw) *raw = std::u16string(buffer.data(), n);
  return Split(std::u16string(buffer.data(), n));
}

bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r'; }

std::u16string_view Trimmed(std::u16string_view v) {
  while (!v.empty() && Blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && Blank(v.back())) v.remove_suffix(1);
  return v;
}

// Names compare without their blanks and without regard to case.
bool SameName(std::u16string_view a, std::u16string_view b) { return win::EqualNoCase(Trimmed(a), Trimmed(b)); }

// What a value reads back as: trimmed, one pair of matching quotes removed.
std::u16string ReadsAs(std::u16string_view v) {
  v = Trimmed(v);
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::u16string(v);
}

struct Entry {
  std::u16string section;
  std::u16string key;
  std::u16string value;
};

// Every section and its keys' values as lookups give them.
std::vector<Entry> Everything(const std::u16string& file, DWORD size) {
  std::vector<Entry> all;
  for (const std::u16string& section : win::ProfileSectionNames(file)) {
    if (section.find(u'\0') != std::u16string::npos) continue;
    all.push_back({section, u"", u""});
    for (const std::u16string& key : ListOf(section.c_str(), size, file)) {
      if (key.empty()) continue;
      all.push_back({section, key, Get(section.c_str(), key.c_str(), kMissing, size, file)});
    }
  }
  return all;
}

bool SameEntries(const std::vector<Entry>& a, const std::vector<Entry>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Entry& x, const Entry& y) {
           return x.section == y.section && x.key == y.key && x.value == y.value;
         });
}

// What a name of the file that no lookup has seen reads.
std::vector<Entry> Fresh(const std::filesystem::path& path, DWORD size) {
  static unsigned counter = 0;
  const auto link = path.parent_path() / ("fresh-" + std::to_string(++counter) + ".ini");
  std::error_code ec;
  std::filesystem::create_hard_link(path, link, ec);
  FUZZ_CHECK(!ec, "no second name for the file: %s", ec.message().c_str());
  std::vector<Entry> all = Everything(fuzz::Wide(link), size);
  std::filesystem::remove(link, ec);
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  uint64_t h = fuzz::Hash(input);
  auto choose = [&h](uint64_t n) {
    h = h * 6364136223846793005ull + 1442695040888963407ull;
    return n == 0 ? 0 : (h >> 33) % n;
  };
  const auto path = fuzz::ScratchDir() / "profile.ini";
  fuzz::WriteBytes(path, input);
  // The module names its files with '\' separators; every file function takes them.
  std::u16string file = fuzz::Wide(path);
  if (choose(2) == 0) std::replace(file.begin(), file.end(), u'/', u'\\');

  // Large enough for any value of the file, so nothing is cut.
  const auto whole = static_cast<DWORD>(std::clamp<size_t>(size + 4, 64, 1 << 20));
  const DWORD small = static_cast<DWORD>(choose(24));

  // A name with a zero in it (binary files) falls apart in the zero-separated
  // list, so the lists are compared as the characters they are.
  std::u16string raw;
  std::vector<std::u16string> sections = ListOf(nullptr, whole, file, &raw);
  std::u16string joined;
  for (const std::u16string& name : win::ProfileSectionNames(file)) joined += name + u'\0';
  FUZZ_CHECK(raw == joined, "the two section lists differ");
  auto hasZero = [](const std::u16string& name) { return name.find(u'\0') != std::u16string::npos; };
  std::erase_if(sections, [&](const std::u16string& name) { return hasZero(name) || name.empty(); });
  if (small > 0) ListOf(nullptr, small, file);

  std::vector<Entry> entries;
  for (size_t s = 0; s < std::min(sections.size(), kMaxNames); ++s) {
    const std::u16string& section = sections[s];
    const std::vector<std::u16string> keys = ListOf(section.c_str(), whole, file);
    for (size_t k = 0; k < std::min(keys.size(), kMaxNames); ++k) {
      const std::u16string value = Get(section.c_str(), keys[k].c_str(), kMissing, whole, file);
      // A key cut at a zero of its own names no key.
      if (value != kMissing) entries.push_back({section, keys[k], value});
    }
  }
  if (!entries.empty()) {
    const Entry& e = entries[choose(entries.size())];
    DWORD n = 0;
    const std::u16string cut = Get(e.section.c_str(), e.key.c_str(), u"", small, file, &n);
    if (small > 0)
      FUZZ_CHECK(cut == e.value.substr(0, small - 1), "a cut value is not the value's start (%zu of %zu, buffer %u)",
                 cut.size(), e.value.size(), static_cast<unsigned>(small));
  }
  // A missing key gives the default, less its trailing blanks.
  FUZZ_CHECK(Get(u"no such section \x1F", u"key", u"fallback  ", whole, file) == u"fallback",
             "a missing key must give the default");

  // One write: an existing key or a new one, in an existing section or a new one.
  static constexpr const char16_t* kValues[] = {u"plain", u"  padded  ", u"'quoted'", u"a=b;c", u"", u"\u00FC\u4E2D",
                                            u"[not a section]", u"x\ny"};
  std::u16string section = u"Fuzz Section";
  std::u16string key = u"FuzzKey";
  if (!entries.empty() && choose(4) != 0) {
    const Entry& e = entries[choose(entries.size())];
    section = e.section;
    if (choose(3) != 0) key = e.key;
  } else if (!sections.empty() && choose(2) == 0) {
    section = sections[choose(sections.size())];
  }
  const std::u16string value = kValues[choose(std::size(kValues))];
  const std::string before = fuzz::ReadBytes(path);
  const BOOL written = WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), file.c_str());
  if (!written) {
    FUZZ_CHECK(fuzz::ReadBytes(path) == before, "a refused write changed the file");
    return 0;
  }
  FUZZ_CHECK(value.find(u'\n') == std::u16string::npos, "a value with a line break was written");
  const std::u16string back = Get(section.c_str(), key.c_str(), kMissing, whole + 64, file);
  FUZZ_CHECK(back == ReadsAs(value), "[%s] %s=%s reads back as %s", win::Utf16ToUtf8(section).c_str(),
             win::Utf16ToUtf8(key).c_str(), win::Utf16ToUtf8(value).c_str(), win::Utf16ToUtf8(back).c_str());
  for (const Entry& e : entries) {
    if (SameName(e.section, section) && SameName(e.key, key)) continue;
    const std::u16string now = Get(e.section.c_str(), e.key.c_str(), kMissing, whole + 64, file);
    FUZZ_CHECK(now == e.value, "writing [%s] %s changed [%s] %s from %s to %s", win::Utf16ToUtf8(section).c_str(),
               win::Utf16ToUtf8(key).c_str(), win::Utf16ToUtf8(e.section).c_str(), win::Utf16ToUtf8(e.key).c_str(),
               win::Utf16ToUtf8(e.value).c_str(), win::Utf16ToUtf8(now).c_str());
  }

  // And deleted again: the key reads as missing.
  FUZZ_CHECK(WritePrivateProfileStringW(section.c_str(), key.c_str(), nullptr, file.c_str()) != 0,
             "deleting a key that was just written failed");
  FUZZ_CHECK(SameEntries(Everything(file, whole + 64), Fresh(path, whole + 64)),
             "after this process's writes the file reads otherwise than a fresh name of it");

  // Rewritten in place at once, as many bytes, one of them changed.
  std::string bytes = fuzz::ReadBytes(path);
  Everything(file, whole + 64);
  if (!bytes.empty()) {
    bytes[choose(bytes.size())] ^= static_cast<char>(1 + choose(127));
    fuzz::WriteBytes(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    FUZZ_CHECK(SameEntries(Everything(file, whole + 64), Fresh(path, whole + 64)),
               "a file rewritten in place reads as its earlier version");
  }

  // Changes in one write, and the same changes one by one on a copy.
  std::vector<win::ProfileChange> batch;
  const std::vector<Entry> now = Everything(file, whole + 64);
  for (size_t i = 0, n = 1 + choose(4); i < n; ++i) {
    win::ProfileChange change{u"Fuzz Section", u"FuzzKey", std::u16string(kValues[choose(std::size(kValues))])};
    if (!now.empty() && choose(3) != 0) {
      const Entry& e = now[choose(now.size())];
      change.section = e.section;
      if (!e.key.empty() && choose(2) == 0) change.key = e.key;
    }
    const uint64_t kind = choose(6);
    if (kind == 0) change.value.reset();                      // delete the key
    if (kind == 1) change.key.reset(), change.value.reset();  // delete the section
    batch.push_back(std::move(change));
  }
  const auto copy = fuzz::ScratchDir() / "one-by-one.ini";
  const std::string start = fuzz::ReadBytes(path);
  fuzz::WriteBytes(copy, std::span(reinterpret_cast<const uint8_t*>(start.data()), start.size()));
  const std::u16string copyFile = fuzz::Wide(copy);
  bool allWritten = true;
  for (const win::ProfileChange& c : batch)
    allWritten = WritePrivateProfileStringW(c.section.c_str(), c.key ? c.key->c_str() : nullptr,
                                            c.value ? c.value->c_str() : nullptr, copyFile.c_str()) != 0 &&
                 allWritten;
  const bool together = win::WriteProfileStrings(file, batch);
  if (!together) {
    FUZZ_CHECK(fuzz::ReadBytes(path) == start, "a refused batch changed the file");
    FUZZ_CHECK(!allWritten, "a batch was refused whose changes one by one were all made");
  } else {
    FUZZ_CHECK(allWritten, "a batch was made whose changes one by one were not");
    FUZZ_CHECK(fuzz::ReadBytes(path) == fuzz::ReadBytes(copy), "a batch of changes wrote other bytes than one by one");
  }
  return 0;
}
