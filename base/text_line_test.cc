#include "base/text_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextLineTest, EveryControlCharacterBecomesOneBlank) {
  struct Case {
    std::string text, line;
  } cases[] = {
      {"Timed out\nREADY=1", "Timed out READY=1"},
      {"a\rb\tc\x1b[2J\x7f", "a b c [2J "},
      {std::string("nul\0here", 8), "nul here"},
      // C1 as UTF-8: U+0085 (next line), U+009B (CSI), U+009F; one blank for each.
      {"x\xc2\x85y\xc2\x9b"
       "31mz\xc2\x9f",
       "x y 31mz "},
      // Printable text beyond ASCII stays: U+00A0, U+00E9, U+2028 is no C0 or C1 control.
      {"\xc2\xa0\xc3\xa9\xe2\x80\xa8", "\xc2\xa0\xc3\xa9\xe2\x80\xa8"},
      // A C2 at the very end, or before a byte that is no C1 continuation, is kept as it is.
      {"end\xc2", "end\xc2"},
      {"\xc2"
       "A",
       "\xc2"
       "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(BlankControls(c.text), c.line) << c.text;
}

TEST(TextLineTest, TheCountIsIsolatedOnlyWhereTheTextRunsRightToLeft) {
  struct Case {
    std::string text, line;
  } cases[] = {
      {"Checking... ", "Checking...  3"},
      {"Pr\xc3\xbc"
       "fe",
       "Pr\xc3\xbc"
       "fe 3"},
      // Hebrew, Arabic, and a left-to-right text that ends in Arabic.
      {"\xd7\x91\xd7\x93\xd7\x99\xd7\xa7\xd7\x94",
       "\xd7\x91\xd7\x93\xd7\x99\xd7\xa7\xd7\x94 "
       "\xe2\x81\xa8"
       "3\xe2\x81\xa9"},
      {"Checking \xd8\xa7\xd9\x84\xd8\xa7\xd8\xaa\xd8\xb5\xd8\xa7\xd9\x84",
       "Checking \xd8\xa7\xd9\x84\xd8\xa7\xd8\xaa\xd8\xb5\xd8\xa7\xd9\x84 \xe2\x81\xa8"
       "3\xe2\x81\xa9"},
      // A right-to-left mark alone makes the text mixed.
      {"abc\xe2\x80\x8f",
       "abc\xe2\x80\x8f \xe2\x81\xa8"
       "3\xe2\x81\xa9"},
      // Bytes that are no UTF-8 are no right-to-left characters.
      {"\xd7", "\xd7 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithCount(c.text, 3), c.line) << c.text;
}

}  // namespace
