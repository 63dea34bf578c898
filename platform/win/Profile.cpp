// Private-profile (.ini) files.
//
// A file is read whole into lines; each line keeps its exact bytes and its
// own line end, and is classified as a section header, a key line or other
// text (comments, blank lines, lines we do not understand). A write changes
// or inserts or removes only the lines it must and puts every other line back
// byte for byte, then replaces the file atomically. A file that exists but
// cannot be read is never written: its content could not be carried over.
//
// Lookups follow the Windows functions: the first section of a name and the
// first key of a name within it count, names compare without regard to case,
// values are trimmed of blanks and of one pair of enclosing quotes. They are
// answered from an index made once per version of the file (VersionCache),
// not by reading the file for every key: a host reads a few keys of every
// driver section, and a file of many sections would otherwise cost the
// square of its size.
//
// A write takes the file's inter-process lock (FileLock) from its read to
// its rename, so writers in other processes never lose each other's
// changes, and hands what it wrote to the index.
//
// Writes refuse names and values that would change the file's structure (a
// line break in any of them, '=' in a key, ']' in a section name, a key that
// would read back as a header or a comment): such a write could otherwise add
// keys or sections nobody asked for.
#include "platform/win/Profile.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/win/FileLock.h"
#include "platform/win/Paths.h"
#include "platform/win/TextLines.h"
#include "platform/win/VersionCache.h"
#include "platform/win/WideText.h"

namespace win {
namespace {

enum class LineKind { Other, Section, Key };

struct Line {
  std::string text;    // the line's bytes without its line end
  std::string ending;  // "\r\n", "\n" or "" (last line without one)
  LineKind kind = LineKind::Other;
  std::u16string name;   // section name or key, trimmed
  std::u16string value;  // key lines: the value, trimmed, quotes removed
};

struct IniFile {
  bool bom = false;
  std::vector<Line> lines;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::u16string_view StripQuotes(std::u16string_view s) {
  if (s.size() >= 2 && (s.front() == u'"' || s.front() == u'\'') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

void Classify(Line& line) {
  const std::u16string wide = Utf8ToUtf16(line.text);
  const std::u16string_view t = Trim(wide);
  line.kind = LineKind::Other;
  if (t.empty() || t.front() == u';' || t.front() == u'#') return;
  if (t.front() == u'[') {
    std::u16string_view inner = t.substr(1);
    const size_t close = inner.find(u']');
    if (close != std::u16string_view::npos) inner = inner.substr(0, close);
    line.kind = LineKind::Section;
    line.name = std::u16string(Trim(inner));
    return;
  }
  const size_t eq = t.find(u'=');
  if (eq == std::u16string_view::npos) return;
  const std::u16string_view key = Trim(t.substr(0, eq));
  if (key.empty()) return;
  line.kind = LineKind::Key;
  line.name = std::u16string(key);
  line.value = std::u16string(StripQuotes(Trim(t.substr(eq + 1))));
}

IniFile Parse(std::string_view content) {
  IniFile file;
  file.bom = win::ForEachTextLine(content, [&](std::string_view text, std::string_view ending) {
    Line line;
    line.text = std::string(text);
    line.ending = std::string(ending);
    Classify(line);
    file.lines.push_back(std::move(line));
  });
  return file;
}

std::string Serialize(const IniFile& file) {
  std::string out;
  if (file.bom) out = "\xEF\xBB\xBF";
  for (const Line& line : file.lines) {
    out += line.text;
    out += line.ending;
  }
  return out;
}

// Reads a profile file for a write; nullopt when it exists and cannot be
// read. A missing file is an empty one.
std::optional<IniFile> Load(const std::filesystem::path& file) {
  std::string content;
  switch (ReadFileContent(file, content)) {
    case FileRead::Read: return Parse(content);
    case FileRead::Missing: return IniFile{};
    case FileRead::Failed: break;
  }
  return std::nullopt;
}

std::u16string Folded(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = FoldCase(c);
  return out;
}

// What lookups need of one version of a file.
class Index {
 public:
  explicit Index(const IniFile& file) {
    m_values.reserve(file.lines.size());
    size_t current = kNone;  // the section whose keys count, or none
    for (const Line& line : file.lines) {
      if (line.kind == LineKind::Section) {
        // Only the first section of a name counts; the keys of a later one
        // are not seen.
        const auto [it, first] = m_sections.try_emplace(Folded(line.name), m_keyNames.size());
        current = first ? it->second : kNone;
        if (first) m_keyNames.emplace_back();
        if (first && !line.name.empty()) m_sectionNames.push_back(line.name);
      } else if (line.kind == LineKind::Key && current != kNone) {
        m_keyNames[current].push_back(line.name);
        m_values.try_emplace(KeyOf(current, line.name), line.value);
      }
    }
  }

  // Section names in file order, each once, empty ones left out.
  const std::vector<std::u16string>& SectionNames() const { return m_sectionNames; }
  // Keys of the section in file order; null when there is no such section.
  const std::vector<std::u16string>* Keys(std::u16string_view section) const {
    const auto it = m_sections.find(Folded(section));
    return it == m_sections.end() ? nullptr : &m_keyNames[it->second];
  }
  const std::u16string* Value(std::u16string_view section, std::u16string_view key) const {
    const auto it = m_sections.find(Folded(section));
    if (it == m_sections.end()) return nullptr;
    const auto value = m_values.find(KeyOf(it->second, key));
    return value == m_values.end() ? nullptr : &value->second;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Section number and folded key in one string: the number's four units
  // cannot run into the key's.
  static std::u16string KeyOf(size_t section, std::u16string_view key) {
    std::u16string k(4, u'\0');
    for (int i = 0; i < 4; ++i) k[static_cast<size_t>(i)] = static_cast<char16_t>(section >> (16 * i));
    return k + Folded(key);
  }

  std::unordered_map<std::u16string, size_t> m_sections;  // folded name -> section number
  std::vector<std::vector<std::u16string>> m_keyNames;     // by section number
  std::vector<std::u16string> m_sectionNames;
  std::unordered_map<std::u16string, std::u16string> m_values;
};

VersionCache<Index>& Indexes() {
  static VersionCache<Index> cache;
  return cache;
}

// The index of a file's present version; an empty one for a missing file or
// one that cannot be read, whose lookups give the defaults.
std::shared_ptr<const Index> Lookup(const char16_t* fileName) {
  static const auto empty = std::make_shared<const Index>(IniFile{});
  if (!fileName || !*fileName) return empty;
  auto result = Indexes().Get(ToFsPath(WideView(fileName)), [](std::string_view content) { return Index(Parse(content)); });
  return result.parsed ? result.parsed : empty;
}

// Index of the first header of section, or npos.
size_t FindSection(const IniFile& file, std::u16string_view section) {
  for (size_t i = 0; i < file.lines.size(); ++i)
    if (file.lines[i].kind == LineKind::Section && EqualNoCase(file.lines[i].name, section)) return i;
  return std::u16string::npos;
}

// One past the last line of the section whose header is at index header.
size_t SectionEnd(const IniFile& file, size_t header) {
  size_t i = header + 1;
  while (i < file.lines.size() && file.lines[i].kind != LineKind::Section) ++i;
  return i;
}

size_t FindKey(const IniFile& file, size_t header, std::u16string_view key) {
  const size_t end = SectionEnd(file, header);
  for (size_t i = header + 1; i < end; ++i)
    if (file.lines[i].kind == LineKind::Key && EqualNoCase(file.lines[i].name, key)) return i;
  return std::u16string::npos;
}

// Copies text into buffer cut to size - 1 and zero-terminated.
DWORD CopyCut(std::u16string_view text, char16_t* buffer, DWORD size) {
  const size_t n = std::min<size_t>(text.size(), size - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<DWORD>(n);
}

// The Windows form of a list: strings, each zero-terminated, and one more
// zero. When it does not fit, the last string that is started is cut and
// followed by two zeros, and the result is size - 2.
DWORD CopyList(const std::vector<std::u16string>& items, char16_t* buffer, DWORD size) {
  if (size < 2) {
    buffer[0] = 0;
    return 0;
  }
  size_t used = 0;
  for (const std::u16string& item : items) {
    if (used + item.size() + 2 > size) {
      // The previous string may already reach size - 2: then nothing of this
      // one fits, and its zeros fall on the previous string's own.
      const size_t room = used < size - 2 ? size - 2 - used : 0;
      std::copy_n(item.data(), std::min(room, item.size()), buffer + used);
      buffer[size - 2] = 0;
      buffer[size - 1] = 0;
      return size - 2;
    }
    std::copy(item.begin(), item.end(), buffer + used);
    used += item.size();
    buffer[used++] = 0;
  }
  buffer[used] = 0;
  if (used == 0) buffer[1] = 0;
  return static_cast<DWORD>(used);
}

bool HasLineBreak(std::u16string_view s) {
  return s.find(u'\n') != std::u16string_view::npos || s.find(u'\r') != std::u16string_view::npos;
}

bool SafeSection(std::u16string_view s) {
  return !Trim(s).empty() && !HasLineBreak(s) && s.find(u']') == std::u16string_view::npos;
}

bool SafeKey(std::u16string_view s) {
  const std::u16string_view t = Trim(s);
  if (t.empty() || HasLineBreak(s) || s.find(u'=') != std::u16string_view::npos) return false;
  return t.front() != u'[' && t.front() != u';' && t.front() != u'#';
}

// The line end a file uses, for the lines a write adds to it.
std::string LineEnding(const IniFile& file) {
  for (const Line& line : file.lines)
    if (!line.ending.empty()) return line.ending;
  return "\n";
}

Line MakeLine(std::string text, const std::string& ending) {
  Line line;
  line.text = std::move(text);
  line.ending = ending;
  Classify(line);
  return line;
}

// One writer at a time in this process as well: on file systems where flock
// is emulated by record locks (NFS), those do not keep threads apart.
std::mutex& WriteMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::vector<std::u16string> ProfileSectionNames(const std::u16string& fileName) {
  return Lookup(fileName.c_str())->SectionNames();
}

std::string TextProblem(std::string_view text, std::string_view kind) {
  const std::string asUtf8 = "; save it as UTF-8, the encoding " + std::string(kind) + " are read in";
  if (text.substr(0, 2) == "\xFF\xFE") return "is UTF-16 text (little-endian)" + asUtf8;
  if (text.substr(0, 2) == "\xFE\xFF") return "is UTF-16 text (big-endian)" + asUtf8;
  // Without a byte-order mark, ASCII in UTF-16 is every other byte zero.
  if (text.size() >= 4) {
    size_t evenZeros = 0, oddZeros = 0;
    const size_t n = std::min<size_t>(text.size() & ~size_t{1}, 512);
    for (size_t i = 0; i < n; i += 2) {
      evenZeros += text[i] == '\0';
      oddZeros += text[i + 1] == '\0';
    }
    if (oddZeros * 4 >= n && evenZeros == 0) return "is UTF-16 text (little-endian)" + asUtf8;
    if (evenZeros * 4 >= n && oddZeros == 0) return "is UTF-16 text (big-endian)" + asUtf8;
  }
  size_t bareReturns = 0, newlines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ++newlines;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) ++bareReturns;
  }
  if (bareReturns > newlines)
    return "has CR-only line ends (as classic Mac OS wrote them), so its lines run together; save it with LF or "
           "CR LF line ends";
  return {};
}

std::string ProfileFileProblem(const std::u16string& fileName) {
  std::string content, why;
  switch (ReadFileContent(ToFsPath(fileName), content, &why)) {
    case FileRead::Missing: return {};
    case FileRead::Failed: return why;
    case FileRead::Read: break;
  }
  std::string problem = TextProblem(content, "settings files");
  if (problem.empty() && content.find('\0') != std::string::npos) problem = "holds zero bytes: it is no text file";
  return problem;
}

namespace {

// A change with its names as lookups compare them.
struct Checked {
  std::u16string_view section;
  std::optional<std::u16string_view> key;
  std::optional<std::u16string_view> value;
};

// Without their blanks, as lookups compare them: a key written as " k " must
// be the key read as " k " (and as "k"), not a new line at every write.
std::optional<Checked> Check(const ProfileChange& change) {
  if (!SafeSection(change.section)) return std::nullopt;
  Checked checked{Trim(change.section), std::nullopt, std::nullopt};
  if (change.key) {
    if (!SafeKey(*change.key)) return std::nullopt;
    checked.key = Trim(*change.key);
    if (change.value) {
      if (HasLineBreak(*change.value)) return std::nullopt;
      checked.value = std::u16string_view(*change.value);
    }
  }
  return checked;
}

// Applies one change to lines (a whole file, or the lines of one section);
// true when it added a line.
bool Apply(IniFile& file, const Checked& change, const std::string& ending) {
  const size_t header = FindSection(file, change.section);
  if (!change.key) {
    if (header == std::u16string::npos) return false;
    const size_t end = SectionEnd(file, header);
    file.lines.erase(file.lines.begin() + static_cast<ptrdiff_t>(header), file.lines.begin() + static_cast<ptrdiff_t>(end));
    return false;
  }
  const size_t line = header == std::u16string::npos ? std::u16string::npos : FindKey(file, header, *change.key);
  if (!change.value) {
    if (line != std::u16string::npos) file.lines.erase(file.lines.begin() + static_cast<ptrdiff_t>(line));
    return false;
  }
  const std::string valueText = Utf16ToUtf8(*change.value);
  if (line != std::u16string::npos) {
    // The key keeps its spelling and its indentation; only the value changes.
    Line& existing = file.lines[line];
    if (existing.value == *change.value) return false;
    const size_t eq = existing.text.find('=');
    existing.text = existing.text.substr(0, eq + 1) + valueText;
    Classify(existing);
    return false;
  }
  // The last line may end without a line end: give it one before adding.
  if (!file.lines.empty() && file.lines.back().ending.empty()) file.lines.back().ending = ending;
  Line keyLine = MakeLine(Utf16ToUtf8(*change.key) + "=" + valueText, ending);
  if (header == std::u16string::npos) {
    file.lines.push_back(MakeLine("[" + Utf16ToUtf8(change.section) + "]", ending));
    file.lines.push_back(std::move(keyLine));
    return true;
  }
  // After the section's last key, so blank lines and comments that lead
  // into the next section stay where they are.
  size_t at = header + 1;
  const size_t end = SectionEnd(file, header);
  for (size_t i = header + 1; i < end; ++i)
    if (file.lines[i].kind == LineKind::Key) at = i + 1;
  file.lines.insert(file.lines.begin() + static_cast<ptrdiff_t>(at), std::move(keyLine));
  return true;
}

// Applies the changes as one after the other would. Changes of keys alone
// are made where their section's first header stands (sections not in the
// file are added at its end, in the order of their first changes), each
// section's in their order: one pass over the file, however many sections
// change. A section deleted may leave another of its name first, or be
// added anew at the end: then the changes are made one by one.
void ApplyAll(IniFile& file, const std::vector<Checked>& changes) {
  if (std::any_of(changes.begin(), changes.end(), [](const Checked& c) { return !c.key; })) {
    // The line end added lines take is the file's first one, which a
    // deleted section may take with it.
    for (const Checked& change : changes) Apply(file, change, LineEnding(file));
    return;
  }
  const std::string ending = LineEnding(file);
  std::vector<std::u16string> order;  // folded section names, first change first
  std::unordered_map<std::u16string, std::vector<const Checked*>> bySection;
  for (const Checked& change : changes) {
    auto [it, added] = bySection.try_emplace(Folded(change.section));
    if (added) order.push_back(it->first);
    it->second.push_back(&change);
  }
  const bool hadEnding = file.lines.empty() || !file.lines.back().ending.empty();
  bool added = false;
  std::vector<Line> out;
  out.reserve(file.lines.size() + changes.size() * 2);
  size_t i = 0;
  while (i < file.lines.size()) {
    size_t end = i + 1;
    while (end < file.lines.size() && file.lines[end].kind != LineKind::Section) ++end;
    const Line& first = file.lines[i];
    const auto it = first.kind == LineKind::Section ? bySection.find(Folded(first.name)) : bySection.end();
    if (it == bySection.end()) {
      for (size_t k = i; k < end; ++k) out.push_back(std::move(file.lines[k]));
    } else {
      IniFile section;
      section.lines.assign(std::make_move_iterator(file.lines.begin() + static_cast<ptrdiff_t>(i)),
                           std::make_move_iterator(file.lines.begin() + static_cast<ptrdiff_t>(end)));
      for (const Checked* change : it->second) added = Apply(section, *change, ending) || added;
      out.insert(out.end(), std::make_move_iterator(section.lines.begin()), std::make_move_iterator(section.lines.end()));
      bySection.erase(it);  // only the first section of a name
    }
    i = end;
  }
  // The file's last line gains a line end when anything is added, as it
  // would before a line added after it.
  if (added && !hadEnding && !out.empty() && out.back().ending.empty()) out.back().ending = ending;
  IniFile rest;
  rest.lines = std::move(out);
  for (const std::u16string& name : order) {
    const auto it = bySection.find(name);
    if (it == bySection.end()) continue;
    for (const Checked* change : it->second) Apply(rest, *change, ending);
  }
  file.lines = std::move(rest.lines);
}

}  // namespace

bool WriteProfileStrings(const std::u16string& fileName, std::span<const ProfileChange> changes) {
  if (fileName.empty()) return false;
  std::vector<Checked> checked;
  checked.reserve(changes.size());
  for (const ProfileChange& change : changes) {
    std::optional<Checked> c = Check(change);
    if (!c) return false;
    checked.push_back(*c);
  }
  try {
    const std::filesystem::path path = ToFsPath(fileName);
    std::lock_guard inProcess(WriteMutex());
    const FileLock lock(path);
    if (!lock.Held()) return false;
    std::optional<IniFile> loaded = Load(path);
    if (!loaded) return false;
    IniFile& file = *loaded;
    const std::string before = Serialize(file);
    ApplyAll(file, checked);
    std::string after = Serialize(file);
    if (after == before) return true;
    if (!WriteFileAtomically(path, after)) {
      Indexes().Forget(path);
      return false;
    }
    Indexes().Store(path, std::move(after), Index(file));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace win

using namespace win;

extern "C" {

DWORD GetPrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                               char16_t* buffer, DWORD size, const char16_t* fileName) {
  if (!buffer || size == 0) return 0;
  try {
    const std::shared_ptr<const Index> index = Lookup(fileName);
    if (!section) return CopyList(index->SectionNames(), buffer, size);
    // Names are compared as the file's are read, without their blanks.
    const std::u16string_view sectionName = Trim(WideView(section));
    if (!key) {
      const std::vector<std::u16string>* keys = index->Keys(sectionName);
      return CopyList(keys ? *keys : std::vector<std::u16string>{}, buffer, size);
    }
    if (const std::u16string* value = index->Value(sectionName, Trim(WideView(key))))
      return CopyCut(*value, buffer, size);
    // Windows drops the default's trailing blanks.
    std::u16string_view fallback = WideView(defaultValue);
    while (!fallback.empty() && IsBlank(fallback.back())) fallback.remove_suffix(1);
    return CopyCut(fallback, buffer, size);
  } catch (...) {
    buffer[0] = 0;
    return 0;
  }
}

BOOL WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                                const char16_t* fileName) {
  if (!section || !fileName || WideLength(fileName) == 0) return 0;
  ProfileChange change{std::u16string(WideView(section)), std::nullopt, std::nullopt};
  if (key) change.key = std::u16string(WideView(key));
  if (key && value) change.value = std::u16string(WideView(value));
  return WriteProfileStrings(std::u16string(WideView(fileName)), {&change, 1}) ? 1 : 0;
}

}  // extern "C"
