#include "host/PaperFile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/win/WideText.h"
#include "tests/fixtures/TempDir.h"

namespace {

using host::MakePaper;
using host::PaperFileState;
using fixtures::ReadFile;
using fixtures::TempDir;
using fixtures::WriteFile;

bool SameBytes(const PaperSize& a, const PaperSize& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::u16string Name(const PaperSize& p) { return std::u16string(win::FixedWideView(p.name, 64)); }

TEST(PaperFile, DefaultListHasTheStandardPapers) {
  const auto papers = host::DefaultPapers();
  struct Expected {
    int32_t number;
    const char16_t* name;
    int32_t width, height;
  };
  const Expected expected[] = {
      {1, u"Letter", 2159, 2794}, {5, u"Legal", 2159, 3556}, {8, u"A3", 2970, 4200},
      {9, u"A4", 2100, 2970},     {11, u"A5", 1480, 2100},   {12, u"B4", 2570, 3640},
      {13, u"B5", 1820, 2570},
  };
  for (const Expected& e : expected) {
    const PaperSize* found = nullptr;
    for (const PaperSize& p : papers)
      if (p.number == e.number) found = &p;
    ASSERT_NE(found, nullptr) << e.number;
    EXPECT_EQ(Name(*found), e.name);
    EXPECT_EQ(found->width, e.width);
    EXPECT_EQ(found->height, e.height);
  }
  // A4 matches the driver's default record, so a new installation plots on
  // it at once.
  for (const PaperSize& p : papers) {
    if (p.number != 9) continue;
    EXPECT_EQ(p.top, 178);
    EXPECT_EQ(p.bottom, 178);
    EXPECT_EQ(p.left, 58);
    EXPECT_EQ(p.right, 58);
  }
  // Numbers and names unique, and none in the range the custom paper dialog uses.
  for (size_t i = 0; i < papers.size(); ++i) {
    EXPECT_LT(papers[i].number, 650);
    EXPECT_GT(papers[i].width, 0);
    for (size_t j = i + 1; j < papers.size(); ++j) {
      EXPECT_NE(papers[i].number, papers[j].number);
      EXPECT_FALSE(win::EqualNoCase(Name(papers[i]), Name(papers[j])));
    }
  }
}

TEST(PaperFile, EveryFieldRoundTrips) {
  PaperSize odd = MakePaper(-7, u"", INT32_MIN, INT32_MAX, -1, 0, 2000000000, -2000000000);
  odd.reserved[0] = 0xDE;
  odd.reserved[1] = 0x00;
  odd.reserved[2] = 0xBE;
  odd.reserved[3] = 0x7F;
  PaperSize full = MakePaper(65535, std::u16string(64, u'W'), 1, 2, 3, 4, 5, 6);  // no terminator
  const std::u16string tricky = {u' ', u'"', u'\\', u'\t', u'\n', 0xD800, u'\u4E2D', 0xD83D, 0xDE00, u' '};
  PaperSize escaped = MakePaper(650, tricky, 2100, 2970, 178, 178, 58, 58);
  escaped.reserved[3] = 1;
  const PaperSize papers[] = {host::DefaultPapers()[0], odd, full, escaped};

  for (const PaperSize& paper : papers) {
    const std::string line = host::FormatPaperLine(paper);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto back = host::ParsePaperLine(line);
    ASSERT_TRUE(back.has_value()) << line;
    EXPECT_TRUE(SameBytes(*back, paper)) << line;
  }

  TempDir folder;
  const std::u16string file = folder.WindowsPath("papers.txt");
  ASSERT_TRUE(host::WritePaperList(file, papers));
  const auto list = host::ReadPaperList(file);
  EXPECT_EQ(list.state, PaperFileState::Read);
  ASSERT_EQ(list.papers.size(), std::size(papers));
  for (size_t i = 0; i < list.papers.size(); ++i) EXPECT_TRUE(SameBytes(list.papers[i], papers[i])) << i;
  EXPECT_TRUE(list.damagedLines.empty());
}

TEST(PaperFile, AZeroInANameMakesItsLineDamaged) {
  // A record's name ends at its first zero: read as a paper, such a line
  // would be written back without the rest of its name. So it is a damaged
  // line, kept byte for byte, whether the zero is raw or escaped.
  using namespace std::string_literals;
  const std::string lines[] = {
      "650 1 2 3 4 5 6 00000000 \"Ab\0cd\""s,
      "651 1 2 3 4 5 6 00000000 \"Ab\\u0000cd\""s,
      "652 1 2 3 4 5 6 00000000 Ab\0cd"s,
      "653 1 2 3 4 5 6 00000000 \"\0\""s,
  };
  for (const std::string& line : lines) EXPECT_FALSE(host::ParsePaperLine(line).has_value()) << line;

  TempDir folder;
  const auto path = folder / "papers.txt";
  std::string damaged;
  for (const std::string& line : lines) damaged += line + "\n";
  fixtures::WriteFile(path, "9 2100 2970 178 178 58 58 00000000 \"A4\"\n" + damaged);
  const std::u16string file = folder.WindowsPath("papers.txt");
  testing::internal::CaptureStderr();
  const auto list = host::ReadPaperList(file);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(list.papers.size(), 1u);
  EXPECT_EQ(list.damagedLines, (std::vector<int>{2, 3, 4, 5}));
  const PaperSize added = MakePaper(660, u"New", 1, 2, 0, 0, 0, 0);
  ASSERT_TRUE(host::WritePaperList(file, std::vector<PaperSize>{list.papers[0], added}));
  EXPECT_EQ(fixtures::ReadFile(path),
            host::FormatPaperLine(list.papers[0]) + "\n" + host::FormatPaperLine(added) + "\n" + damaged);
}

TEST(PaperFile, TheTextIsForPeople) {
  PaperSize a4 = MakePaper(9, u"A4", 2100, 2970, 178, 177, 58, 57);
  EXPECT_EQ(host::FormatPaperLine(a4), "       9   2100    2970   178     177    58     57  00000000  \"A4\"");
  // Hand-written forms: free spacing, an unquoted name, no reserved bytes
  // before a quoted name.
  struct Case {
    const char* line;
    const char16_t* name;
    int32_t number;
  };
  const Case cases[] = {
      {"9 2100 2970 178 177 58 57 00000000 A4 rotated", u"A4 rotated", 9},
      {"\t9\t2100 2970 178 177 58 57 \"A4\"\r", u"A4", 9},
      {"650 2100 2970 178 177 58 57 0000abcd \xE4\xB8\xAD\xE6\x96\x87  ", u"\u4E2D\u6587", 650},
  };
  for (const Case& c : cases) {
    const auto paper = host::ParsePaperLine(c.line);
    ASSERT_TRUE(paper.has_value()) << c.line;
    EXPECT_EQ(Name(*paper), c.name);
    EXPECT_EQ(paper->number, c.number);
    EXPECT_EQ(paper->right, 57);
  }
}

TEST(PaperFile, DamagedLinesAreReportedAndKept) {
  const char* damaged[] = {
      "9 2100 2970 178 178 58 A4",                    // a margin missing
      "9 2100 2970 178 178 58 58 0000000 \"A4\"",     // seven hex digits
      "9 2100 2970 178 178 58 58 00000000",           // no name
      "9 2100 2970 178 178 58 58 00000000 \"A4",      // quote not closed
      "9 2100 2970 178 178 58 58 00000000 \"A\" x",   // text after the name
      "9 2100 2970 178 178 58 58 00000000 \"\\x\"",   // unknown escape
      "9 2100 2970 178 178 58 58 00000000 \"\\u12\"", // short escape
      "9 2100 2970 178 178 58 99999999999 00000000 A4",  // out of range
      "9 21OO 2970 178 178 58 58 00000000 A4",
  };
  for (const char* line : damaged) EXPECT_FALSE(host::ParsePaperLine(line).has_value()) << line;
  const std::string longName = "9 1 1 1 1 1 1 00000000 " + std::string(65, 'n');
  EXPECT_FALSE(host::ParsePaperLine(longName).has_value());

  TempDir folder;
  const auto path = folder / "papers.txt";
  const std::string original =
      "# my papers\r\n"
      "9 2100 2970 178 178 58 58 00000000 \"A4\"\r\n"
      "9 2100 2970 oops\r\n"
      "\r\n"
      "8 2970 4200 178 178 58 58 00000000 \"A3\"\r\n"
      "5 2159 3556 178 178 58 58 00000000 \"Legal\"";
  WriteFile(path, original);
  const std::u16string file = folder.WindowsPath("papers.txt");

  testing::internal::CaptureStderr();
  auto list = host::ReadPaperList(file);
  host::ReadPaperList(file);  // reported once, not at every read
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(list.state, PaperFileState::Read);
  ASSERT_EQ(list.papers.size(), 3u);
  EXPECT_EQ(list.damagedLines, std::vector<int>{3});
  EXPECT_NE(log.find("papers.txt:3:"), std::string::npos) << log;
  EXPECT_NE(log.find("9 2100 2970 oops"), std::string::npos) << log;
  EXPECT_EQ(log.find("papers.txt:3:", log.find("papers.txt:3:") + 1), std::string::npos) << log;

  // Dropping A3 and adding two papers: the damaged line, the comment and the
  // blank line stay where they were; the file's line ends are kept.
  std::vector<PaperSize> papers = {list.papers[0], list.papers[2], MakePaper(650, u"Custom A4", 2100, 2970, 100, 100, 50, 50),
                                   MakePaper(651, u"Two", 1, 2, 0, 0, 0, 0)};
  ASSERT_TRUE(host::WritePaperList(file, papers));
  EXPECT_EQ(ReadFile(path),
            "# my papers\r\n" + host::FormatPaperLine(papers[0]) +
                "\r\n"
                "9 2100 2970 oops\r\n"
                "\r\n" +
                host::FormatPaperLine(papers[1]) + "\r\n" + host::FormatPaperLine(papers[2]) + "\r\n" +
                host::FormatPaperLine(papers[3]) + "\r\n");
  list = host::ReadPaperList(file);
  EXPECT_EQ(list.papers.size(), 4u);
  EXPECT_EQ(list.damagedLines, std::vector<int>{3});

  // An empty list still keeps what could not be read.
  ASSERT_TRUE(host::WritePaperList(file, {}));
  EXPECT_EQ(ReadFile(path), "# my papers\r\n9 2100 2970 oops\r\n\r\n");
}

TEST(PaperFile, MissingAndUnreadableFiles) {
  TempDir folder;
  const std::u16string file = folder.WindowsPath("papers.txt");
  auto list = host::ReadPaperList(file);
  EXPECT_EQ(list.state, PaperFileState::Missing);
  EXPECT_EQ(list.papers.size(), host::DefaultPapers().size());
  EXPECT_FALSE(std::filesystem::exists(folder / "papers.txt"));  // reading creates nothing

  // A new file starts with a comment that says how to read it.
  ASSERT_TRUE(host::WritePaperList(file, host::DefaultPapers()));
  const std::string text = ReadFile(folder / "papers.txt");
  EXPECT_EQ(text.rfind("# ", 0), 0u);
  list = host::ReadPaperList(file);
  EXPECT_EQ(list.state, PaperFileState::Read);
  EXPECT_EQ(list.papers.size(), host::DefaultPapers().size());

  // An empty file is an empty list, not the default one.
  WriteFile(folder / "papers.txt", "");
  EXPECT_TRUE(host::ReadPaperList(file).papers.empty());

  std::filesystem::create_directory(folder / "dir.txt");
  const std::u16string dir = folder.WindowsPath("dir.txt");
  EXPECT_EQ(host::ReadPaperList(dir).state, PaperFileState::Failed);
  EXPECT_TRUE(host::ReadPaperList(dir).papers.empty());
  EXPECT_FALSE(host::WritePaperList(dir, host::DefaultPapers()));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "dir.txt"));
}

}  // namespace
