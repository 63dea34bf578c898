#include "platform/win/Profile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include "platform/win/WideText.h"
#include "tests/fixtures/TempDir.h"

namespace {

using fixtures::ReadFile;
using fixtures::TempDir;
using fixtures::WriteFile;

std::u16string Get(const std::u16string& file, const char16_t* section, const char16_t* key,
                   const char16_t* fallback = u"?", DWORD size = 256, DWORD* count = nullptr) {
  std::u16string buffer(size + 1, u'#');
  const DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer.data(), size, file.c_str());
  if (count) *count = n;
  return std::u16string(buffer.c_str());
}

class ProfileTest : public ::testing::Test {
 protected:
  TempDir m_folder;
  std::u16string m_file = m_folder.WindowsPath("eps.ini");
  std::filesystem::path m_path = m_folder / "eps.ini";

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ProfileTest, ReadsKeysTheWindowsWay) {
  WriteFile(m_path,
            "\xEF\xBB\xBF; a comment\r\n"
            "[EPSBase]\r\n"
            "EPSSaveNotHint=1\r\n"
            "[  eps  ]\n"
            "  Name =  KORV EPS 1.0  \n"
            "PaperFile=\"papers.txt\"\n"
            "Quoted=' both ends '\n"
            "Half=\"open\n"
            "name=second occurrence\n"
            "Empty=\n"
            "NoEquals\n"
            "; Hidden=comment\n"
            "[EPS]\n"
            "Name=duplicate section\n"
            "[Last]\n"
            "Key=no line end");
  struct Case {
    const char16_t* section;
    const char16_t* key;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"EPSBase", u"EPSSaveNotHint", u"1"},   // CR LF lines, BOM before the first
      {u"EPS", u"Name", u"KORV EPS 1.0"},      // names trimmed, value trimmed
      {u"epsbase", u"epssavenothint", u"1"},   // case of section and key ignored
      {u"EPS", u"PaperFile", u"papers.txt"},   // one pair of quotes removed
      {u"EPS", u"Quoted", u" both ends "},
      {u"EPS", u"Half", u"\"open"},
      {u"EPS", u"NAME", u"KORV EPS 1.0"},      // the first key of a name counts
      {u"EPS", u"Empty", u""},
      {u"EPS", u"NoEquals", u"?"},
      {u"EPS", u"Hidden", u"?"},
      {u"Last", u"Key", u"no line end"},
      {u"Missing", u"Name", u"?"},
      {u"EPS", u"Missing", u"?"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Get(m_file, c.section, c.key), c.expected) << win::Utf16ToUtf8(c.key);
}

TEST_F(ProfileTest, NamesWithBlanksAreTheNamesWithout) {
  WriteFile(m_path, "[EPS]\nName=first\n");
  EXPECT_EQ(Get(m_file, u" EPS ", u"\tName "), u"first");
  // A write with blanks around the names reads back under the same names and
  // changes the existing key, instead of adding a line no lookup finds.
  ASSERT_TRUE(WritePrivateProfileStringW(u" EPS ", u" Name ", u"second", m_file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u" New ", u" Key ", u"v", m_file.c_str()));
  EXPECT_EQ(Get(m_file, u" EPS ", u" Name "), u"second");
  EXPECT_EQ(Get(m_file, u" New ", u" Key "), u"v");
  EXPECT_EQ(ReadFile(m_path), "[EPS]\nName=second\n[New]\nKey=v\n");
}

TEST_F(ProfileTest, DefaultsAndTruncation) {
  WriteFile(m_path, "[S]\nLong=0123456789\n");
  DWORD n = 0;
  EXPECT_EQ(Get(m_file, u"S", u"Long", u"", 5, &n), u"0123");  // cut to size - 1
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(Get(m_file, u"S", u"Long", u"", 11, &n), u"0123456789");
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(Get(m_file, u"S", u"Long", u"", 1, &n), u"");
  EXPECT_EQ(n, 0u);

  EXPECT_EQ(Get(m_file, u"S", u"None", u"fallback  ", 256, &n), u"fallback");  // trailing blanks go
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(Get(m_file, u"S", u"None", nullptr, 256, &n), u"");
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Get(m_file, u"S", u"None", u"abcdef", 4, &n), u"abc");
  EXPECT_EQ(Get(m_folder.WindowsPath("absent.ini"), u"S", u"Long", u"dflt"), u"dflt");

  char16_t untouched = u'#';
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"Long", u"", &untouched, 0, m_file.c_str()), 0u);
  EXPECT_EQ(untouched, u'#');
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"Long", u"", nullptr, 10, m_file.c_str()), 0u);
}

TEST_F(ProfileTest, ListsSectionsAndKeys) {
  WriteFile(m_path, "[B]\nx=1\n[a]\nk1=1\nk2=2\n[b]\ny=2\n[]\n[C]\n");
  EXPECT_EQ(win::ProfileSectionNames(m_file), (std::vector<std::u16string>{u"B", u"a", u"C"}));
  EXPECT_TRUE(win::ProfileSectionNames(m_folder.WindowsPath("absent.ini")).empty());

  char16_t buffer[32];
  DWORD n = GetPrivateProfileStringW(nullptr, nullptr, u"", buffer, 32, m_file.c_str());
  EXPECT_EQ(std::u16string(buffer, n + 1), std::u16string(u"B\0a\0C\0", 7));
  n = GetPrivateProfileStringW(u"A", nullptr, u"", buffer, 32, m_file.c_str());
  EXPECT_EQ(std::u16string(buffer, n + 1), std::u16string(u"k1\0k2\0", 7));
  // Too small: the last string cut, two zeros, size - 2.
  n = GetPrivateProfileStringW(u"A", nullptr, u"", buffer, 6, m_file.c_str());
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::u16string(buffer, 6), std::u16string(u"k1\0k\0\0", 6));
  // The previous string ends just before the last two places: nothing of
  // the next one fits, and nothing is written past the buffer.
  for (DWORD size : {4u, 5u}) {
    std::u16string exact(size, u'#');
    n = GetPrivateProfileStringW(u"A", nullptr, u"", exact.data(), size, m_file.c_str());
    EXPECT_EQ(n, size - 2);
    EXPECT_EQ(exact, std::u16string(u"k1\0\0\0", size));
  }
}

TEST_F(ProfileTest, WritesKeepEveryOtherLine) {
  const std::string original =
      "; settings, edited by hand\r\n"
      "[EPSBase]\r\n"
      "  EPSSaveNotHint = 0   ; keep\r\n"
      "\r\n"
      "; the driver\r\n"
      "[EPS]\r\n"
      "Name=KORV EPS 1.0\r\n"
      "garbage line\r\n";
  WriteFile(m_path, original);

  ASSERT_NE(WritePrivateProfileStringW(u"epsbase", u"EPSSAVENOTHINT", u"1", m_file.c_str()), 0);
  EXPECT_EQ(ReadFile(m_path),
            "; settings, edited by hand\r\n"
            "[EPSBase]\r\n"
            "  EPSSaveNotHint =1\r\n"
            "\r\n"
            "; the driver\r\n"
            "[EPS]\r\n"
            "Name=KORV EPS 1.0\r\n"
            "garbage line\r\n");

  // A new key goes after the section's last key, in the file's line ends.
  ASSERT_NE(WritePrivateProfileStringW(u"EPSBase", u"New", u"v", m_file.c_str()), 0);
  ASSERT_NE(WritePrivateProfileStringW(u"Other", u"K", u"\u4E2D", m_file.c_str()), 0);
  EXPECT_EQ(ReadFile(m_path),
            "; settings, edited by hand\r\n"
            "[EPSBase]\r\n"
            "  EPSSaveNotHint =1\r\n"
            "New=v\r\n"
            "\r\n"
            "; the driver\r\n"
            "[EPS]\r\n"
            "Name=KORV EPS 1.0\r\n"
            "garbage line\r\n"
            "[Other]\r\n"
            "K=\xE4\xB8\xAD\r\n");
  EXPECT_EQ(Get(m_file, u"other", u"k"), u"\u4E2D");

  // Deleting a key, then a whole section.
  ASSERT_NE(WritePrivateProfileStringW(u"EPSBase", u"New", nullptr, m_file.c_str()), 0);
  ASSERT_NE(WritePrivateProfileStringW(u"EPS", nullptr, nullptr, m_file.c_str()), 0);
  EXPECT_EQ(ReadFile(m_path),
            "; settings, edited by hand\r\n"
            "[EPSBase]\r\n"
            "  EPSSaveNotHint =1\r\n"
            "\r\n"
            "; the driver\r\n"
            "[Other]\r\n"
            "K=\xE4\xB8\xAD\r\n");
  // Deleting what is not there changes nothing and succeeds.
  EXPECT_NE(WritePrivateProfileStringW(u"Nowhere", nullptr, nullptr, m_file.c_str()), 0);
  EXPECT_NE(WritePrivateProfileStringW(u"Other", u"Nothing", nullptr, m_file.c_str()), 0);
}

TEST_F(ProfileTest, WriteCreatesFileAndSection) {
  ASSERT_NE(WritePrivateProfileStringW(u"EPSBase", u"EPSSaveNotHint", u"1", m_file.c_str()), 0);
  EXPECT_EQ(ReadFile(m_path), "[EPSBase]\nEPSSaveNotHint=1\n");
  // A last line without a line end gets one before anything follows it.
  WriteFile(m_path, "\xEF\xBB\xBF[A]\nx=1");
  ASSERT_NE(WritePrivateProfileStringW(u"A", u"y", u"2", m_file.c_str()), 0);
  EXPECT_EQ(ReadFile(m_path), "\xEF\xBB\xBF[A]\nx=1\ny=2\n");
  // A missing file is not created by a delete.
  const std::u16string absent = m_folder.WindowsPath("absent.ini");
  EXPECT_NE(WritePrivateProfileStringW(u"A", u"x", nullptr, absent.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(m_folder / "absent.ini"));
}

TEST_F(ProfileTest, ManyChangesInOneWriteAreTheWritesOneByOne) {
  const std::string original =
      "; settings\r\n[A]\r\nx=1\r\n\r\n; about B\r\n[B]\r\ny=2\r\nkeep=3\r\n[a]\r\nx=second\r\n[D]\r\nd=4\r\n[E]\r\ne=5";
  // Changes of keys alone (made in one pass), and with a section deleted.
  const std::vector<win::ProfileChange> keys = {
      {u"A", u"x", u"10"}, {u"a", u"new", u"n"},  {u" B ", u"y", std::nullopt}, {u"C", u"z", u"c"},
      {u"E", u"e2", u"6"}, {u"C", u"z2", u"c2"}, {u"A", u"x", u"11"},
  };
  const std::vector<win::ProfileChange> sections = [&] {
    std::vector<win::ProfileChange> v = keys;
    v.insert(v.begin() + 2, {u"A", std::nullopt, std::nullopt});
    v.push_back({u"A", u"again", u"1"});
    return v;
  }();
  std::string together;
  for (const std::vector<win::ProfileChange>* changes : {&keys, &sections}) {
    WriteFile(m_path, original);
    ASSERT_TRUE(win::WriteProfileStrings(m_file, *changes));
    together = ReadFile(m_path);
    WriteFile(m_path, original);
    for (const win::ProfileChange& c : *changes)
      ASSERT_NE(WritePrivateProfileStringW(c.section.c_str(), c.key ? c.key->c_str() : nullptr,
                                           c.value ? c.value->c_str() : nullptr, m_file.c_str()),
                0);
    EXPECT_EQ(together, ReadFile(m_path));
  }
  // The second [A] is the first once the first is gone.
  EXPECT_EQ(Get(m_file, u"A", u"x"), u"11");
  EXPECT_EQ(Get(m_file, u"A", u"new"), u"?");
  EXPECT_EQ(Get(m_file, u"C", u"z2"), u"c2");

  // One change that must be refused refuses them all.
  const std::vector<win::ProfileChange> refused = {{u"A", u"x", u"12"}, {u"A", u"bad=key", u"1"}};
  EXPECT_FALSE(win::WriteProfileStrings(m_file, refused));
  EXPECT_EQ(ReadFile(m_path), together);
}

TEST_F(ProfileTest, RefusesWritesThatWouldChangeTheStructure) {
  WriteFile(m_path, "[A]\nx=1\n");
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
  };
  const Case cases[] = {
      {u"A", u"x", u"1\n[Injected]\ny=2"}, {u"A", u"x", u"1\r2"},   {u"A", u"k=v", u"1"},
      {u"A", u"[B]", u"1"},                {u"A", u";c", u"1"},     {u"A", u"  ", u"1"},
      {u"A]x", u"k", u"1"},                {u"A\nB", u"k", u"1"},   {u"", u"k", u"1"},
      {nullptr, u"k", u"1"},
  };
  for (const Case& c : cases) EXPECT_EQ(WritePrivateProfileStringW(c.section, c.key, c.value, m_file.c_str()), 0);
  EXPECT_EQ(WritePrivateProfileStringW(u"A", u"x", u"1", nullptr), 0);
  EXPECT_EQ(ReadFile(m_path), "[A]\nx=1\n");
}

TEST_F(ProfileTest, ReplacesAtomicallyAndKeepsPermissions) {
  WriteFile(m_path, "[A]\nx=1\n");
  ::chmod(m_path.c_str(), 0640);
  const auto inodeBefore = std::filesystem::status(m_path).permissions();
  ASSERT_NE(WritePrivateProfileStringW(u"A", u"x", u"2", m_file.c_str()), 0);
  EXPECT_EQ(std::filesystem::status(m_path).permissions(), inodeBefore);
  // Nothing but the file itself and its lock file is left in the folder:
  // the temporary file was renamed over it.
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{".eps.ini.lock", "eps.ini"}));

  // A symbolic link stays a link; the file it names is replaced.
  const auto link = m_folder / "link.ini";
  std::filesystem::create_symlink(m_path, link);
  ASSERT_NE(WritePrivateProfileStringW(u"A", u"x", u"3", m_folder.WindowsPath("link.ini").c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(m_path), "[A]\nx=3\n");
}

TEST_F(ProfileTest, AFullDiskLeavesTheFileWhole) {
  WriteFile(m_path, "[A]\nx=1\n");
  // A file size limit makes every write past it fail as a full disk would,
  // for root as well.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::u16string big(200, u'v');
  const BOOL result = WritePrivateProfileStringW(u"A", u"x", big.c_str(), m_file.c_str());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(m_path), "[A]\nx=1\n");
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{".eps.ini.lock", "eps.ini"}));
}

TEST_F(ProfileTest, AnUnreadableFileIsNeverReplaced) {
  std::filesystem::create_directory(m_path);  // exists, and cannot be read as a file
  EXPECT_EQ(WritePrivateProfileStringW(u"A", u"x", u"2", m_file.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(m_path));
  EXPECT_EQ(Get(m_file, u"A", u"x", u"dflt"), u"dflt");
}

TEST_F(ProfileTest, InvalidUtf8IsReadReplacedAndWrittenBackUntouched) {
  const std::string original = "[A]\nbad=\xFF\xFE\n\xC0junk\n";
  WriteFile(m_path, original);
  EXPECT_EQ(Get(m_file, u"A", u"bad"), u"\uFFFD\uFFFD");
  ASSERT_NE(WritePrivateProfileStringW(u"A", u"good", u"1", m_file.c_str()), 0);
  EXPECT_EQ(ReadFile(m_path), "[A]\nbad=\xFF\xFE\ngood=1\n\xC0junk\n");
}

}  // namespace
