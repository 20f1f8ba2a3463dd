#include "settings/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Rows with zero bytes need the s suffix: a plain literal would end at its first NUL when made
// into a std::string.
TEST(SettingsFileTextTest, DecodesByTheByteOrderMark) {
  const struct {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"no mark: as it is", "a\xE9\r\n", "a\xE9\r\n"},
      {"UTF-8 mark dropped", "\xEF\xBB\xBF[A]", "[A]"},
      {"UTF-16LE converted", "\xFF\xFE[\0A\0]\0\r\0\n\0"s, "[A]\r\n"},
      {"UTF-16LE beyond ASCII", "\xFF\xFE\xE9\0\xAC\x20\x3D\xD8\x00\xDE"s,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"unpaired surrogates", "\xFF\xFE\x00\xD8\x41\x00\x00\xDC"s,
       "\xEF\xBF\xBD"
       "A\xEF\xBF\xBD"},
      {"zero units kept", "\xFF\xFE\x41\0\0\0\x42\0"s, "A\0B"s},
      {"odd last byte dropped", "\xFF\xFE\x41\0\x42"s, "A"},
      {"mark alone", "\xFF\xFE", ""},
      {"big-endian mark not converted", "\xFE\xFF\0A"s, "\xFE\xFF\0A"s},
      {"a mark later on is text", "a\xFF\xFE", "a\xFF\xFE"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsFileText(c.bytes), c.text) << c.what;
  }
}

TEST(IsUtf8Test, TakesWellFormedTextOnly) {
  const struct {
    const char* what;
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"ASCII", "WaitTime=30\r\n", true},
      {"two, three and four bytes", "R\xC3\xA9seau \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
       true},
      {"the last character there is", "\xF4\x8F\xBF\xBF", true},
      {"empty", "", true},
      {"a code-page letter", "R\xE9seau", false},
      {"a stray continuation byte", "a\x80", false},
      {"cut short at the end", "caf\xC3", false},
      {"cut short inside",
       "\xE6\x97"
       "a",
       false},
      {"overlong two bytes", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"a surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"no such lead byte", "\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUtf8(c.bytes), c.utf8) << c.what;
  }
}

// Stands in for the ANSI code page: marks what it converted.
std::string FromCodePage(const std::string& bytes) {
  return "<cp>" + bytes;
}

TEST(SettingsFileTextTest, WhereOldFilesAreInTheCodePageOnlyUnmarkedNonUtf8IsConverted) {
  const struct {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"UTF-8 without a mark reads as written", "Title=R\xC3\xA9seau", "Title=R\xC3\xA9seau"},
      {"ASCII as it is", "[General]", "[General]"},
      {"code-page bytes converted", "Title=R\xE9seau", "<cp>Title=R\xE9seau"},
      {"the UTF-8 mark still decides", "\xEF\xBB\xBFR\xE9", "R\xE9"},
      {"so does the UTF-16LE mark", "\xFF\xFE\xE9\0"s, "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsFileText(c.bytes, &FromCodePage), c.text) << c.what;
  }
  // Without a code page (every other system) unmarked bytes stay as they are.
  EXPECT_EQ(SettingsFileText("R\xE9seau", nullptr), "R\xE9seau");
}

}  // namespace
