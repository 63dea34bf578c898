#include "host/PaperFile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <set>

#include "host/Printable.h"
#include "platform/win/FileLock.h"
#include "platform/win/Paths.h"
#include "platform/win/Profile.h"
#include "platform/win/TextLines.h"
#include "platform/win/VersionCache.h"
#include "platform/win/WideText.h"

namespace host {
namespace {

constexpr size_t kNameChars = sizeof(PaperSize::name) / sizeof(char16_t);

// Every default paper has the margins of the driver's default record, so a
// new installation's first paper-applied page is the page it starts with.
constexpr int32_t kTop = 178, kBottom = 178, kLeft = 58, kRight = 58;

const std::vector<PaperSize>& DefaultList() {
  static const std::vector<PaperSize> papers = [] {
    struct Entry {
      int32_t number;
      const char16_t* name;
      int32_t width, height;
    };
    // Windows paper numbers; A1 and A0, which Windows does not number, take
    // numbers above the driver-defined base 256 and below the 650 from which
    // the custom paper dialog numbers its papers.
    static constexpr Entry kEntries[] = {
        {1, u"Letter", 2159, 2794},       {3, u"Tabloid", 2794, 4318},
        {4, u"Ledger", 4318, 2794},       {5, u"Legal", 2159, 3556},
        {6, u"Statement", 1397, 2159},    {7, u"Executive", 1842, 2667},
        {8, u"A3", 2970, 4200},           {9, u"A4", 2100, 2970},
        {11, u"A5", 1480, 2100},          {12, u"B4", 2570, 3640},
        {13, u"B5", 1820, 2570},          {14, u"Folio", 2159, 3302},
        {20, u"Envelope #10", 1048, 2413}, {24, u"ANSI C", 4318, 5588},
        {25, u"ANSI D", 5588, 8636},      {26, u"ANSI E", 8636, 11176},
        {27, u"Envelope DL", 1100, 2200}, {28, u"Envelope C5", 1620, 2290},
        {42, u"B4 (ISO)", 2500, 3530},    {66, u"A2", 4200, 5940},
        {70, u"A6", 1050, 1480},          {257, u"A1", 5940, 8410},
        {258, u"A0", 8410, 11890},
    };
    std::vector<PaperSize> list;
    for (const Entry& e : kEntries)
      list.push_back(MakePaper(e.number, e.name, e.width, e.height, kTop, kBottom, kLeft, kRight));
    return list;
  }();
  return papers;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimText(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The next blank-separated field of s, removed from s.
std::string_view NextField(std::string_view& s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  size_t n = 0;
  while (n < s.size() && !IsSpace(s[n])) ++n;
  const std::string_view field = s.substr(0, n);
  s.remove_prefix(n);
  return field;
}

bool ParseInt(std::string_view field, int32_t& value) {
  if (field.empty()) return false;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return ec == std::errc() && end == field.data() + field.size();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHex(std::string_view field, size_t digits, uint32_t& value) {
  if (field.size() != digits) return false;
  value = 0;
  for (char c : field) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  return true;
}

// The quoted name at the start of s, up to its closing quote; nothing but
// blanks may follow it.
std::optional<std::u16string> ParseQuoted(std::string_view s) {
  std::u16string name;
  std::string run;  // raw UTF-8 between escapes
  size_t i = 1;
  for (;;) {
    if (i >= s.size()) return std::nullopt;
    const char c = s[i];
    if (c == '"') break;
    // A zero would end the record's name there and lose the rest.
    if (c == '\0') return std::nullopt;
    if (c != '\\') {
      run.push_back(c);
      ++i;
      continue;
    }
    name += win::Utf8ToUtf16(run);
    run.clear();
    if (i + 1 >= s.size()) return std::nullopt;
    const char e = s[i + 1];
    if (e == '"' || e == '\\') {
      name.push_back(static_cast<char16_t>(e));
      i += 2;
    } else if (e == 'u') {
      uint32_t unit = 0;
      if (i + 6 > s.size() || !ParseHex(s.substr(i + 2, 4), 4, unit) || unit == 0) return std::nullopt;
      name.push_back(static_cast<char16_t>(unit));
      i += 6;
    } else {
      return std::nullopt;
    }
  }
  name += win::Utf8ToUtf16(run);
  if (!TrimText(s.substr(i + 1)).empty()) return std::nullopt;
  return name;
}

void AppendEscaped(std::string& out, std::u16string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('"');
  size_t i = 0;
  while (i < name.size()) {
    const char16_t u = name[i];
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    const bool paired = high && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF;
    if (paired) {
      out += win::Utf16ToUtf8(name.substr(i, 2));
      i += 2;
      continue;
    }
    if (u == u'"' || u == u'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(u));
    } else if (u < 0x20 || u == 0x7F || (u >= 0xD800 && u <= 0xDFFF)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(u >> shift) & 0xF]);
    } else {
      out += win::Utf16ToUtf8(name.substr(i, 1));
    }
    ++i;
  }
  out.push_back('"');
}

void AppendNumber(std::string& out, int32_t value, int width) {
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  const auto length = static_cast<int>(end - digits);
  // Columns line up for the usual values; wider ones still stand apart.
  int pad = width - length;
  if (pad < 1 && !out.empty()) pad = 1;
  for (; pad > 0; --pad) out.push_back(' ');
  out.append(digits, end);
}

constexpr std::string_view kHeader =
    "# Paper list, one paper a line. Lengths in tenths of a millimetre; reserved\n"
    "# is kept for the host as it stands (four bytes, hexadecimal). A paper's\n"
    "# name is in double quotes (\\\" and \\\\ inside them).\n"
    "# number  width  height   top  bottom  left  right  reserved  name\n";

struct Line {
  std::string text;
  std::string ending;
  bool paper = false;
};

struct Content {
  bool bom = false;
  std::vector<Line> lines;
};

Content SplitLines(std::string_view content) {
  Content file;
  file.bom = win::ForEachTextLine(content, [&](std::string_view text, std::string_view ending) {
    Line line;
    line.text = std::string(text);
    line.ending = std::string(ending);
    file.lines.push_back(std::move(line));
  });
  return file;
}

bool IsComment(std::string_view text) {
  const std::string_view t = TrimText(text);
  return t.empty() || t.front() == '#';
}

// Damaged lines already reported in this process: the host's log hears of
// each once, not at every read of the list.
void ReportDamaged(const std::string& path, int lineNumber, const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::lock_guard lock(mutex);
  std::string key = path + '\n' + std::to_string(lineNumber) + '\n' + text;
  if (!reported.insert(std::move(key)).second) return;
  std::fprintf(stderr, "vexplot: %s:%d: paper entry not understood; kept as it stands: %s\n",
               Printable(path).c_str(), lineNumber, Printable(text, kEchoedLineLimit).c_str());
}

// A file that is not the UTF-8 text it seems to be (UTF-16, CR-only line
// ends) is said to be once, in place of a note for each line it spoils.
void ReportProblem(const std::string& path, const std::string& problem) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::lock_guard lock(mutex);
  if (!reported.insert(path + '\n' + problem).second) return;
  std::fprintf(stderr, "vexplot: the paper file %s %s; what cannot be read of it is kept as it stands\n",
               Printable(path).c_str(), problem.c_str());
}

// One writer at a time in this process as well: where flock is emulated by
// record locks (NFS), those do not keep threads apart.
std::mutex& WriteMutex() {
  static std::mutex mutex;
  return mutex;
}

struct ParsedList {
  std::vector<PaperSize> papers;
  std::vector<int> damagedLines;
};

ParsedList ParseList(std::string_view content, const std::string& shownPath) {
  ParsedList list;
  const std::string problem = win::TextProblem(content, "paper files");
  if (!problem.empty()) ReportProblem(shownPath, problem);
  const Content parsed = SplitLines(content);
  for (size_t i = 0; i < parsed.lines.size(); ++i) {
    const std::string& text = parsed.lines[i].text;
    if (IsComment(text)) continue;
    if (std::optional<PaperSize> paper = ParsePaperLine(text)) {
      list.papers.push_back(*paper);
    } else {
      const int number = static_cast<int>(i + 1);
      list.damagedLines.push_back(number);
      if (problem.empty()) ReportDamaged(shownPath, number, text);
    }
  }
  return list;
}

win::VersionCache<ParsedList>& Lists() {
  static win::VersionCache<ParsedList> cache;
  return cache;
}

// The file's content with its paper lines replaced by papers, in that
// order: the k-th paper line of the file takes the k-th paper of the new
// list, so comments, blank lines and damaged lines keep their places;
// papers beyond the old count follow the last paper line (or the end), and
// paper lines beyond the new count go.
std::string Rewritten(std::string_view content, std::span<const PaperSize> papers) {
  Content parsed = SplitLines(content);
  std::string ending = "\n";
  for (const Line& line : parsed.lines)
    if (!line.ending.empty()) {
      ending = line.ending;
      break;
    }
  std::vector<Line> out;
  size_t next = 0;
  size_t insertAt = std::string::npos;
  for (Line& line : parsed.lines) {
    const bool isPaper = !IsComment(line.text) && ParsePaperLine(line.text).has_value();
    if (!isPaper) {
      out.push_back(std::move(line));
      continue;
    }
    if (next < papers.size()) {
      line.text = FormatPaperLine(papers[next++]);
      out.push_back(std::move(line));
      insertAt = out.size();
    }
  }
  if (insertAt == std::string::npos) insertAt = out.size();
  if (next < papers.size() && insertAt > 0 && out[insertAt - 1].ending.empty()) out[insertAt - 1].ending = ending;
  std::vector<Line> added;
  for (; next < papers.size(); ++next) added.push_back(Line{FormatPaperLine(papers[next]), ending, true});
  out.insert(out.begin() + static_cast<ptrdiff_t>(insertAt), std::make_move_iterator(added.begin()),
             std::make_move_iterator(added.end()));

  std::string text;
  if (parsed.bom) text = "\xEF\xBB\xBF";
  for (const Line& line : out) {
    text += line.text;
    text += line.ending;
  }
  return text;
}

thread_local PaperChangeResult t_lastChange;

}  // namespace

PaperSize MakePaper(int32_t number, std::u16string_view name, int32_t width, int32_t height, int32_t top,
                    int32_t bottom, int32_t left, int32_t right) {
  PaperSize paper{};
  paper.number = number;
  // A record's name ends at its first zero; what a "\u0000" escape puts
  // after one would be kept in the record but lost in its line.
  name = name.substr(0, name.find(u'\0'));
  std::copy_n(name.data(), std::min(name.size(), kNameChars), paper.name);
  paper.width = width;
  paper.height = height;
  paper.top = top;
  paper.bottom = bottom;
  paper.left = left;
  paper.right = right;
  return paper;
}

std::span<const PaperSize> DefaultPapers() { return DefaultList(); }

std::string FormatPaperLine(const PaperSize& paper) {
  std::string out;
  AppendNumber(out, paper.number, 8);
  AppendNumber(out, paper.width, 7);
  AppendNumber(out, paper.height, 8);
  AppendNumber(out, paper.top, 6);
  AppendNumber(out, paper.bottom, 8);
  AppendNumber(out, paper.left, 6);
  AppendNumber(out, paper.right, 7);
  out += "  ";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (uint8_t byte : paper.reserved) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  }
  out += "  ";
  AppendEscaped(out, win::FixedWideView(paper.name, kNameChars));
  return out;
}

std::optional<PaperSize> ParsePaperLine(std::string_view line) {
  std::string_view rest = line;
  int32_t values[7];
  for (int32_t& value : values)
    if (!ParseInt(NextField(rest), value)) return std::nullopt;
  // A hand-written line may leave the reserved bytes out before a quoted name.
  uint32_t reserved = 0;
  rest = TrimText(rest);
  if (rest.empty() || rest.front() != '"') {
    if (!ParseHex(NextField(rest), 8, reserved)) return std::nullopt;
    rest = TrimText(rest);
  }
  if (rest.empty()) return std::nullopt;
  std::u16string name;
  if (rest.front() == '"') {
    std::optional<std::u16string> quoted = ParseQuoted(rest);
    if (!quoted) return std::nullopt;
    name = std::move(*quoted);
  } else {
    if (rest.find('\0') != std::string_view::npos) return std::nullopt;
    name = win::Utf8ToUtf16(rest);
  }
  if (name.size() > kNameChars) return std::nullopt;
  PaperSize paper = MakePaper(values[0], name, values[1], values[2], values[3], values[4], values[5], values[6]);
  for (int i = 0; i < 4; ++i) paper.reserved[i] = static_cast<uint8_t>(reserved >> (8 * (3 - i)));
  return paper;
}

PaperList ReadPaperList(std::u16string_view path) {
  PaperList list;
  const std::filesystem::path file = win::ToFsPath(path);
  const std::string shown = file.string();
  const auto read = path.empty() ? win::VersionCache<ParsedList>::Result{}
                                 : Lists().Get(file, [&](std::string_view content) { return ParseList(content, shown); });
  switch (read.state) {
    case win::FileRead::Missing:
      list.state = PaperFileState::Missing;
      list.papers.assign(DefaultList().begin(), DefaultList().end());
      return list;
    case win::FileRead::Failed:
      list.state = PaperFileState::Failed;
      list.error = read.why;
      return list;
    case win::FileRead::Read:
      break;
  }
  list.state = PaperFileState::Read;
  list.papers = read.parsed->papers;
  list.damagedLines = read.parsed->damagedLines;
  return list;
}

PaperChangeResult ChangePaperList(std::u16string_view path,
                                  const std::function<PaperChange(std::vector<PaperSize>&)>& change) {
  if (path.empty()) return {PaperChange::Unwritable, "has no name"};
  const std::filesystem::path file = win::ToFsPath(path);
  std::lock_guard inProcess(WriteMutex());
  const win::FileLock lock(file);
  if (!lock.Held())
    return {lock.state() == win::FileLock::State::Busy ? PaperChange::Busy : PaperChange::Unwritable, lock.Error()};
  // Read afresh under the lock: what another process wrote a moment ago is
  // what this change starts from.
  std::string content, why;
  std::vector<PaperSize> papers;
  switch (win::ReadFileContent(file, content, &why)) {
    case win::FileRead::Failed: return {PaperChange::Unreadable, why};
    case win::FileRead::Missing:
      content = kHeader;
      papers.assign(DefaultList().begin(), DefaultList().end());
      break;
    case win::FileRead::Read: papers = ParseList(content, file.string()).papers; break;
  }
  const PaperChange outcome = change(papers);
  if (outcome != PaperChange::Done) return {outcome, {}};
  const bool written = win::WriteFileAtomically(file, Rewritten(content, papers));
  // Whatever the cache held of the file, the next read parses what is there.
  Lists().Forget(file);
  if (!written) return {PaperChange::Unwritable, "cannot be written"};
  return {PaperChange::Done, {}};
}

bool WritePaperList(std::u16string_view path, std::span<const PaperSize> papers) {
  return ChangePaperList(path, [&](std::vector<PaperSize>& list) {
           list.assign(papers.begin(), papers.end());
           return PaperChange::Done;
         }).Succeeded();
}

PaperChangeResult LastPaperChange() { return t_lastChange; }
void SetLastPaperChange(PaperChangeResult result) { t_lastChange = std::move(result); }

}  // namespace host
