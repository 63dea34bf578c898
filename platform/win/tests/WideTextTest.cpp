#include "platform/win/WideText.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(WideText, RoundTripsEveryPlane) {
  const std::u16string text = u"A\u00E9\u4E2D\u65E5\U0001F600\uFFFD";
  const std::string utf8 = win::Utf16ToUtf8(text);
  EXPECT_EQ(utf8, "A\xC3\xA9\xE4\xB8\xAD\xE6\x97\xA5\xF0\x9F\x98\x80\xEF\xBF\xBD");
  EXPECT_EQ(win::Utf8ToUtf16(utf8), text);
}

TEST(WideText, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string input;
    std::u16string expected;
  };
  const Case cases[] = {
      {"a\x80z", u"a\uFFFDz"},                       // stray continuation byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                 // overlong '/'
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},       // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},       // UTF-8 encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE4\xB8", u"\uFFFD"},                       // truncated at the end
      {"\xE4\xB8x", u"\uFFFDx"},                     // truncated before ASCII
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xFF\xFE", u"\uFFFD\uFFFD"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(win::Utf8ToUtf16(c.input), c.expected) << c.input;
}

TEST(WideText, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(win::Utf16ToUtf8(u"\xD800"), "\xEF\xBF\xBD");
  EXPECT_EQ(win::Utf16ToUtf8(std::u16string{u'a', 0xDC00, u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(win::Utf16ToUtf8(std::u16string{0xD83D, u'x'}), "\xEF\xBF\xBDx");
}

TEST(WideText, LengthsAndViews) {
  EXPECT_EQ(win::WideLength(nullptr), 0u);
  EXPECT_EQ(win::WideLength(u"EPS"), 3u);
  EXPECT_EQ(win::WideView(nullptr), u"");
  const char16_t full[4] = {u'A', u'B', u'C', u'D'};  // no terminator inside
  EXPECT_EQ(win::FixedWideView(full, 4), u"ABCD");
  const char16_t shortName[4] = {u'A', 0, u'C', u'D'};
  EXPECT_EQ(win::FixedWideView(shortName, 4), u"A");
  EXPECT_EQ(win::FixedWideView(nullptr, 4), u"");
}

TEST(WideText, CaseInsensitiveComparison) {
  EXPECT_TRUE(win::EqualNoCase(u"EPSBase", u"epsbase"));
  EXPECT_TRUE(win::EqualNoCase(u"\u00C9t\u00C9", u"\u00E9t\u00E9"));     // Latin-1
  EXPECT_TRUE(win::EqualNoCase(u"\u0141\u0179", u"\u0142\u017A"));       // Latin Extended-A, both parities
  EXPECT_TRUE(win::EqualNoCase(u"\u0391\u03A9", u"\u03B1\u03C9"));       // Greek
  EXPECT_TRUE(win::EqualNoCase(u"\u0410\u042F\u0401", u"\u0430\u044F\u0451"));  // Cyrillic
  EXPECT_TRUE(win::EqualNoCase(u"\uFF21\uFF34", u"\uFF41\uFF54"));       // full-width Latin
  EXPECT_TRUE(win::EqualNoCase(u"\u4E2D\u6587", u"\u4E2D\u6587"));
  EXPECT_FALSE(win::EqualNoCase(u"A4", u"A3"));
  EXPECT_FALSE(win::EqualNoCase(u"A4", u"A4 "));
  EXPECT_FALSE(win::EqualNoCase(u"\u00D7", u"\u00F7"));  // multiplication and division signs are no pair
  EXPECT_EQ(win::FoldCase(u'['), u'[');
  EXPECT_EQ(win::FoldCase(u'\u0178'), u'\u00FF');
}

TEST(WideText, FileNamesKeepTheirBytesThroughUtf16) {
  struct Case {
    std::string bytes;
    std::u16string wide;
  };
  const Case cases[] = {
      {"plan.emf", u"plan.emf"},
      {"pl\xC3\xA4n", u"pl\u00E4n"},                        // valid UTF-8 as usual
      {"pl\xE4n", std::u16string{u'p', u'l', 0xDCE4, u'n'}},  // Latin-1, not UTF-8
      {"\xE2\x82", std::u16string{0xDCE2, 0xDC82}},          // a sequence cut short
      {"\xED\xB2\x80", std::u16string{0xDCED, 0xDCB2, 0xDC80}},  // an escaped surrogate, as UTF-8
      {"\xF0\x9F\x98\x80\xFF", std::u16string{0xD83D, 0xDE00, 0xDCFF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win::BytesToUtf16(c.bytes), c.wide);
    EXPECT_EQ(win::Utf16ToBytes(c.wide), c.bytes);
  }
  // Every string of bytes comes back as it was.
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(random() % 12, '\0');
    for (char& b : bytes) b = static_cast<char>(random() % 4 == 0 ? random() % 128 : 128 + random() % 128);
    EXPECT_EQ(win::Utf16ToBytes(win::BytesToUtf16(bytes)), bytes);
  }
  // Other lone surrogates name no bytes.
  EXPECT_EQ(win::Utf16ToBytes(std::u16string{u'a', 0xD800, u'b', 0xDC10}), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

}  // namespace
