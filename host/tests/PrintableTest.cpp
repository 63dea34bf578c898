// Text shown on a terminal: control characters and bytes that are no UTF-8
// escaped, everything else as it is, long text cut at a character's start.
#include <gtest/gtest.h>

#include <string>

#include "host/Printable.h"

namespace {

using host::Printable;

TEST(Printable, EscapesWhatATerminalWouldObey) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"A4 plain \\ text", "A4 plain \\ text"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"\x1b]0;title\x07\x1b[2J", "\\x1B]0;title\\x07\\x1B[2J"},
      {std::string("nul\0in", 6), "nul\\x00in"},
      {"del\x7f", "del\\x7F"},
      {"\xc2\x9b" "2J \xc2\x85", "\\u009B2J \\u0085"},            // C1 controls
      {"\xc2\xa0\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", "\xc2\xa0\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"},  // no controls
      {"\xff\xfe", "\\xFF\\xFE"},                                  // no UTF-8
      {"\xc0\xaf", "\\xC0\\xAF"},                                  // overlong
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                         // a surrogate
      {"\xe4\xb8", "\\xE4\\xB8"},                                  // cut short
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},                // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.text;
}

TEST(Printable, CutsLongTextAtACharacter) {
  EXPECT_EQ(Printable("abcdef", 6), "abcdef");
  EXPECT_EQ(Printable("abcdef", 3), "abc... (6 bytes in all)");
  EXPECT_EQ(Printable("a\xc3\xa9z", 2), "a... (4 bytes in all)");
  const std::string huge(50 * 1024 * 1024, 'x');
  EXPECT_EQ(Printable(huge, 4), "xxxx... (52428800 bytes in all)");
}

TEST(Printable, KeepsLinesWhenAsked) {
  EXPECT_EQ(Printable("one\ntwo\x1b\n", std::string::npos, true), "one\ntwo\\x1B\n");
}

}  // namespace
