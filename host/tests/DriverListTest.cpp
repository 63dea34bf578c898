#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/HostInterface.h"
#include "tests/fixtures/TempDir.h"

namespace {

using fixtures::TempDir;
using fixtures::WriteFile;

// The strings of a driver list buffer, up to its closing empty string.
std::vector<std::u16string> Strings(const std::u16string& buffer) {
  std::vector<std::u16string> out;
  size_t at = 0;
  while (at < buffer.size() && buffer[at] != 0) {
    const size_t end = buffer.find(u'\0', at);
    out.push_back(buffer.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

class DriverListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(m_folder / "eps.ini",
              "; drivers\n[EPS]\nName=KORV EPS 1.0\n[epsbase]\nEPSSaveNotHint=1\n[Plain EPS]\nEPSVER=1\n"
              "[\xE4\xB8\xAD]\n[eps]\n");
  }
  TempDir m_folder;
  std::u16string m_file = m_folder.WindowsPath("eps.ini");
};

TEST_F(DriverListTest, BaseFirstThenEverySectionInFileOrder) {
  // "EPS" 4 + "EPSBase" 8 + "Plain EPS" 10 + one character 2 + closing 1.
  const int32_t needed = HT_ListCloseDriver(nullptr, 0, m_file.c_str());
  ASSERT_EQ(needed, 8 + 4 + 10 + 2 + 1);
  std::u16string buffer(static_cast<size_t>(needed), u'#');
  EXPECT_EQ(HT_ListCloseDriver(buffer.data(), needed, m_file.c_str()), needed);
  EXPECT_EQ(buffer, std::u16string(u"EPSBase\0EPS\0Plain EPS\0\u4E2D\0\0", 25));
}

TEST_F(DriverListTest, ASmallBufferTakesWholeStringsAndStillEnds) {
  struct Case {
    int32_t size;
    std::vector<std::u16string> strings;
    int32_t written;
  };
  const Case cases[] = {
      {1, {}, 1},
      {8, {}, 1},                       // "EPSBase" needs 8 and the end 1 more
      {9, {u"EPSBase"}, 9},
      {12, {u"EPSBase"}, 9},
      {13, {u"EPSBase", u"EPS"}, 13},
      {24, {u"EPSBase", u"EPS", u"Plain EPS"}, 23},
      {25, {u"EPSBase", u"EPS", u"Plain EPS", u"\u4E2D"}, 25},
      {100, {u"EPSBase", u"EPS", u"Plain EPS", u"\u4E2D"}, 25},
  };
  for (const Case& c : cases) {
    std::u16string buffer(static_cast<size_t>(c.size) + 4, u'#');
    EXPECT_EQ(HT_ListCloseDriver(buffer.data(), c.size, m_file.c_str()), c.written) << c.size;
    EXPECT_EQ(Strings(buffer), c.strings) << c.size;
    EXPECT_EQ(buffer[static_cast<size_t>(c.written) - 1], u'\0') << c.size;
    // Nothing is written past the strings that fit.
    for (size_t i = static_cast<size_t>(c.written); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], u'#') << c.size;
  }
  std::u16string buffer(4, u'#');
  EXPECT_EQ(HT_ListCloseDriver(buffer.data(), 0, m_file.c_str()), 0);
  EXPECT_EQ(HT_ListCloseDriver(buffer.data(), -5, m_file.c_str()), 0);
  EXPECT_EQ(buffer, u"####");
}

TEST_F(DriverListTest, MissingFileListsTheBaseOnly) {
  const std::u16string absent = m_folder.WindowsPath("none.ini");
  EXPECT_EQ(HT_ListCloseDriver(nullptr, 0, absent.c_str()), 9);
  std::u16string buffer(9, u'#');
  EXPECT_EQ(HT_ListCloseDriver(buffer.data(), 9, absent.c_str()), 9);
  EXPECT_EQ(buffer, std::u16string(u"EPSBase\0\0", 9));
  EXPECT_EQ(HT_ListCloseDriver(nullptr, 0, nullptr), 9);
}

}  // namespace
