/*
 * One table sends whole byte strings, mark included, through the file decoder and compares the
 * UTF-8 that comes out; the UTF-16 conversion is tested only by way of it.
 */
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

}  // namespace
