// The pieces of the paper dialogs that are pure computation: millimetre
// text, the number of a new paper, names of records from the paper file.
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/CustomPaperSizeDlg.h"
#include "dialogs/PaperRecords.h"
#include "platform/win/WideText.h"

namespace {

using dialogs::PaperName;

TEST(FormatTenths, RoundsToWholeTenthsHalvesUpward) {
  const struct {
    double millimetres;
    const char16_t* text;
  } cases[] = {
      {17.5, u"17.5"}, {12.34, u"12.3"}, {12.35, u"12.4"}, {12.96, u"13"},  {0.04, u"0"},
      {200, u"200"},   {0, u"0"},        {0.05, u"0.1"},   {199.96, u"200"}, {32767, u"32767"},
      {-1.5, u"-1.5"}, {-1.45, u"-1.5"}, {-12, u"-12"},    {-0.04, u"0"},   {203.2, u"203.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTenths(c.millimetres), c.text) << c.millimetres;
}

TEST(SmallestFreePaperNumber, IsTheFirstNumberFrom650ThatNoPaperUses) {
  auto numbered = [](std::vector<int32_t> numbers) {
    std::vector<PaperSize> papers;
    for (int32_t n : numbers) {
      PaperSize paper{};
      paper.number = n;
      papers.push_back(paper);
    }
    return papers;
  };
  const struct {
    std::vector<int32_t> used;
    int32_t expected;
  } cases[] = {
      {{}, 650},
      {{1, 9, 257, 649}, 650},
      {{650, 651, 653}, 652},
      {{653, 651, 650}, 652},  // in any order
      {{650, 650, 651}, 652},  // a number used twice
      {{651, 652}, 650},
      {{650, 651, 652, 653, 700}, 654},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dialogs::SmallestFreePaperNumber(numbered(c.used)), c.expected) << ::testing::PrintToString(c.used);
}

TEST(PaperName, ReadsAtMost64CharactersWithOrWithoutTerminator) {
  PaperSize paper{};
  for (char16_t& c : paper.name) c = u'x';
  paper.width = 0x41414141;  // what follows the name field is not part of it
  EXPECT_EQ(PaperName(paper), std::u16string(64, u'x'));

  paper.name[10] = 0;
  EXPECT_EQ(PaperName(paper), std::u16string(10, u'x'));
}

TEST(SetPaperName, CopiesAtMost64CharactersAndZeroFillsTheRest) {
  PaperSize paper{};
  for (char16_t& c : paper.name) c = u'?';
  dialogs::SetPaperName(paper, u"Custom A4");
  EXPECT_EQ(PaperName(paper), u"Custom A4");
  for (size_t i = 9; i < 64; ++i) EXPECT_EQ(paper.name[i], 0) << i;

  dialogs::SetPaperName(paper, std::u16string(70, u'n'));
  EXPECT_EQ(PaperName(paper), std::u16string(64, u'n'));
}

TEST(TrimWhiteSpace, TrimsBlanksOfEveryScript) {
  EXPECT_EQ(dialogs::TrimWhiteSpace(u"  A4 \t"), u"A4");
  EXPECT_EQ(dialogs::TrimWhiteSpace(u"\u3000Custom A4\u3000"), u"Custom A4");
  EXPECT_EQ(dialogs::TrimWhiteSpace(u" \r\n "), u"");
  EXPECT_EQ(dialogs::TrimWhiteSpace(u"A 4"), u"A 4");
}

}  // namespace
