/*
 * Checks INI lookup on three levels: the parser on text in memory, the cut to a byte limit, and
 * the reader over real files. The parser's rules sit in one table run as a parameterized suite, so
 * each row passes or fails by itself. The file tests write their input into the fixture's
 * temporary directory and read it back through the reader, most of them with one helper that fixes
 * the section, the key and the default.
 */
#include "settings/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "settings/read_file.h"
#include "settings/test_files.h"

namespace {

using namespace std::string_literals;

struct ProfileCase {
  const char* what;
  std::string text;
  std::string section;
  std::string key;
  // No value means that the key must not be found, which differs from an empty string: "A=" exists
  // and its value is "".
  std::optional<std::string> expected;
};

// A failing row names itself rather than printing its bytes.
void PrintTo(const ProfileCase& c, std::ostream* os) {
  *os << c.what << " (" << c.section << "/" << c.key << ")";
}

class FindProfileValueTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(FindProfileValueTest, FollowsTheReaderRules) {
  const ProfileCase& c = GetParam();
  // Preset so that a lookup that returns true without assigning a value fails the comparison
  // below.
  std::string value = "untouched";
  const bool found = FindProfileValue(c.text, c.section, c.key, &value);
  EXPECT_EQ(found, c.expected.has_value());
  if (found && c.expected) {
    EXPECT_EQ(value, *c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FindProfileValueTest,
    ::testing::ValuesIn(std::vector<ProfileCase>{
        {"plain", "[General]\nWaitTime=30\n", "General", "WaitTime", "30"},
        {"no final newline", "[General]\nWaitTime=30", "General", "WaitTime", "30"},
        {"CRLF", "[General]\r\nWaitTime=30\r\nTop=4\r\n", "General", "WaitTime", "30"},
        {"names ignore ASCII case", "[gEnErAl]\nWAITtime=30\n", "General", "WaitTime", "30"},
        {"blanks trimmed", "  [ General ]  \n \t WaitTime \t=  a b \t\r\n", "General", "WaitTime",
         "a b"},
        {"first key wins", "[General]\nA=1\nA=2\n", "General", "A", "1"},
        {"first wins over repeated sections", "[General]\nA=1\n[General]\nA=2\n", "General", "A",
         "1"},
        // As the system's profile reader does: a repeated section is never read.
        {"a repeated section is not read", "[General]\nA=1\n[Other]\nB=2\n[General]\nB=3\n",
         "General", "B", std::nullopt},
        {"nor when the first is empty", "[General]\n[gEnErAl]\nWaitTime=2\n", "General", "WaitTime",
         std::nullopt},
        {"other sections may repeat", "[Other]\nA=1\n[General]\nB=2\n[Other]\nA=3\n", "General",
         "B", "2"},
        {"other section", "[Other]\nA=1\n", "General", "A", std::nullopt},
        {"section name is whole", "[Generals]\nA=1\n", "General", "A", std::nullopt},
        {"key name is whole", "[General]\nAB=1\n", "General", "A", std::nullopt},
        {"key before any section", "A=1\n[General]\nB=2\n", "General", "A", std::nullopt},
        {"empty value exists", "[General]\nA=\n", "General", "A", ""},
        {"blank value exists", "[General]\nA=   \n", "General", "A", ""},
        {"= inside the value", "[General]\nA=b=c\n", "General", "A", "b=c"},
        {"line without = skipped", "[General]\nA\nA=5\n", "General", "A", "5"},
        {"text after ] ignored", "[General] ; note\nA=1\n", "General", "A", "1"},
        {"unclosed header", "[General\nA=1\n", "General", "A", "1"},
        {"double quotes removed", "[General]\nA=\"  x  \"\n", "General", "A", "  x  "},
        {"single quotes removed", "[General]\nA='y'\n", "General", "A", "y"},
        {"only one pair removed", "[General]\nA=\"\"x\"\"\n", "General", "A", "\"x\""},
        {"empty quotes", "[General]\nA=\"\"\n", "General", "A", ""},
        {"unmatched quotes kept", "[General]\nA=\"x'\n", "General", "A", "\"x'"},
        {"lone quote kept", "[General]\nA=\"\n", "General", "A", "\""},
        {"inner quotes kept", "[General]\nA=say \"hi\"\n", "General", "A", "say \"hi\""},
        {"; comment", "[General]\n;A=1\nA=2\n", "General", "A", "2"},
        {"# comment", "[General]\n  #A=1\nA=2\n", "General", "A", "2"},
        {"commented header", ";[General]\nA=1\n", "General", "A", std::nullopt},
        // A comment is not a key whose name begins with the mark.
        {"; comment is no key", "[General]\n;A=1\n", "General", ";A", std::nullopt},
        {"# comment is no key", "[General]\n # B=2\n", "General", "# B", std::nullopt},
        {"no comments inside values", "[General]\nA=page.html#top ; x\n", "General", "A",
         "page.html#top ; x"},
        {"UTF-8 kept", "[Message]\nTitle=Ünïcødé €\n", "Message", "Title", "Ünïcødé €"},
        {"value ends at a NUL byte", "[General]\nA=ab\0cd\n"s, "General", "A", "ab"},
        {"NUL line does not stop the file", "\0\0\n[General]\nA=1\n"s, "General", "A", "1"},
        {"empty text", "", "General", "A", std::nullopt},
    }));

// Take "a", the euro sign and "b" with a limit of 3. Byte 3 is the sign's last byte, so the search
// steps back two bytes to its lead at index 1, sees a length of 3, which reaches past the limit,
// and cuts there, leaving "a". In the last row four continuation bytes in a row use up the search,
// so the cut stays at 4.
TEST(CutUtf8Test, NeverSplitsACharacter) {
  const std::string euro = "\xE2\x82\xAC";       // 3 bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
  const struct {
    std::string value;
    size_t max;
    std::string expected;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abcdef", 3, "abc"},
      {"abc", 0, ""},
      {"a\xC3\xA9", 2, "a"},
      {"a\xC3\xA9", 3, "a\xC3\xA9"},
      {"a" + euro + "b", 2, "a"},
      {"a" + euro + "b", 3, "a"},
      {"a" + euro + "b", 4, "a" + euro},
      {emoji + emoji, 5, emoji},
      {emoji + emoji, 7, emoji},
      {emoji + emoji, 8, emoji + emoji},
      {euro, 2, ""},
      // Bytes that are not UTF-8 are cut where they fall.
      {"\xE9\xE9\xE9", 2, "\xE9\xE9"},
      {"\x80\x80\x80\x80\x80", 3, "\x80\x80\x80"},
      {"a\x80\x80\x80\x80\x80", 4, "a\x80\x80\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutUtf8(c.value, c.max), c.expected) << c.max;
  }
}

class FileProfileTest : public ::testing::Test {
 protected:
  // The default is a word that none of the files written here has as a value, so "dflt" coming
  // back shows that the lookup found nothing. A buffer of 256 leaves room for 255 bytes.
  std::string Get(const std::string& path, size_t buffer = 256) const {
    return profile_.GetString("General", "Key", "dflt", buffer, path);
  }

  TempDir dir_;
  FileProfile profile_;
};

TEST_F(FileProfileTest, MissingOrUnreadableSourcesGiveTheDefault) {
  const std::string ini = dir_.Write("a.ini", "[General]\nKey=value\n");
  EXPECT_EQ(Get(ini), "value");
  EXPECT_EQ(profile_.GetString("General", "Other", "dflt", 256, ini), "dflt");
  EXPECT_EQ(profile_.GetString("Other", "Key", "dflt", 256, ini), "dflt");
  EXPECT_EQ(Get(dir_.Path("missing.ini")), "dflt");
  EXPECT_EQ(Get(""), "dflt");

  // POSIX lets a directory be opened for reading, so a successful open alone does not prove that
  // the path is a file.
  std::filesystem::create_directory(dir_.Path("dir.ini"));
  EXPECT_EQ(Get(dir_.Path("dir.ini")), "dflt");

  // A FIFO must neither block the open nor the read.
  ASSERT_EQ(mkfifo(dir_.Path("fifo.ini").c_str(), 0600), 0);
  // No process holds the write end, so a plain blocking open for reading would wait here for ever
  // and hang the test.
  EXPECT_EQ(Get(dir_.Path("fifo.ini")), "dflt");
}

// What editors write: UTF-8 with or without its mark, and "Unicode", UTF-16LE after its mark
// (as the system's profile reader takes it too). Values come out as UTF-8.
TEST_F(FileProfileTest, ReadsTheFileInEachEncoding) {
  // The value mixes a two-byte and a three-byte character, so a wrong conversion shows in the
  // bytes; the CR LF checks that the CR is trimmed after decoding too.
  const std::string text = "[General]\r\nKey=caf\xC3\xA9 \xE2\x82\xAC\r\n";
  const struct {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"UTF-8", text, "caf\xC3\xA9 \xE2\x82\xAC"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + text, "caf\xC3\xA9 \xE2\x82\xAC"},
      {"UTF-16LE with its mark", "\xFF\xFE" + Utf16Le(text), "caf\xC3\xA9 \xE2\x82\xAC"},
      {"UTF-16LE, LF only", "\xFF\xFE" + Utf16Le("[General]\nKey=v\n"), "v"},
      // Without a mark the zero bytes of UTF-16 split every name: nothing is found.
      {"UTF-16LE without its mark", Utf16Le(text), "dflt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Get(dir_.Write("enc.ini", c.bytes)), c.expected) << c.what;
  }
}

// The path stays the same while the contents change and then vanish, so a reader that kept the
// text would still answer "one" or "two".
TEST_F(FileProfileTest, ReadsTheFileAfreshOnEachLookup) {
  const std::string ini = dir_.Write("a.ini", "[General]\nKey=one\n");
  EXPECT_EQ(Get(ini), "one");
  dir_.Write("a.ini", "[General]\nKey=two\n");
  EXPECT_EQ(Get(ini), "two");
  std::filesystem::remove(ini);
  EXPECT_EQ(Get(ini), "dflt");
}

TEST_F(FileProfileTest, CutsValuesAndDefaultsToTheBuffer) {
  const std::string ini = dir_.Write("a.ini", "[General]\nKey=" + std::string(300, 'x') +
                                                  "\nWide=" + std::string(254, 'x') + "\xC3\xA9\n");
  EXPECT_EQ(Get(ini), std::string(255, 'x'));
  EXPECT_EQ(Get(ini, 2048), std::string(300, 'x'));
  // Size 1 has room only for the terminator; size 0 has not even that, and still gives an empty
  // text.
  EXPECT_EQ(Get(ini, 1), "");
  EXPECT_EQ(Get(ini, 0), "");
  // "Wide" is 254 x's and a two-byte character, 256 bytes in all. A buffer of 256 holds 255, which
  // would split that character, so it is left out whole and 254 bytes remain; 257 is the first
  // size that holds everything.
  EXPECT_EQ(profile_.GetString("General", "Wide", "", 256, ini), std::string(254, 'x'));
  EXPECT_EQ(profile_.GetString("General", "Wide", "", 257, ini),
            std::string(254, 'x') + "\xC3\xA9");
  EXPECT_EQ(profile_.GetString("General", "None", "long default", 5, ini), "long");
}

TEST_F(FileProfileTest, NameWithoutDirectoryIsInTheCurrentDirectory) {
  dir_.Write("rel.ini", "[General]\nKey=here\n");
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path(""));
  const std::string value = Get("rel.ini");
  // The current directory belongs to the whole process, so it is put back before the result is
  // checked.
  std::filesystem::current_path(saved);
  EXPECT_EQ(value, "here");
}

TEST_F(FileProfileTest, SurvivesGarbageAndHugeLines) {
  // Binary noise with NUL bytes, CRs and stray brackets; a valid section after it still counts.
  std::string noise;
  // A fixed seed makes the same bytes on every run, so a failure can be repeated. The shift takes
  // bits 16 to 23 of the state, since the low bits of such a generator repeat after short periods.
  uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245 + 12345;
    noise.push_back(static_cast<char>(state >> 16));
  }
  EXPECT_EQ(Get(dir_.Write("noise.ini", noise)), "dflt");
  // The newline ends the last line of noise; without it "[General]" would be the tail of that line
  // and not a header.
  EXPECT_EQ(Get(dir_.Write("noisy.ini", noise + "\n[General]\nKey=found\n")), "found");

  const std::string huge(5 * 1024 * 1024, 'v');
  EXPECT_EQ(Get(dir_.Write("long.ini", "[General]\nKey=" + huge + "\n"), 2048),
            std::string(2047, 'v'));
  // With no newline and no '=' after the header, five megabytes make up a single line, which is
  // ignored as a whole.
  EXPECT_EQ(Get(dir_.Write("longnl.ini", "[General]\nJunk" + huge)), "dflt");
  EXPECT_EQ(Get(dir_.Write("after.ini", "[General]\nJunk=" + huge + "\nKey=after\n")), "after");
}

TEST_F(FileProfileTest, IgnoresWhatLiesBeyondTheSizeCap) {
  std::string text = "[General]\nKey=early\n";
  // The padding brings the text to exactly kSettingsFileCap bytes, so "Late=late" starts at the
  // first byte past the cap. The parser skips the newlines as blank lines, and finding "early"
  // shows that a file over the cap is still read up to it and not refused.
  text += std::string(kSettingsFileCap - text.size(), '\n');
  EXPECT_EQ(Get(dir_.Write("cap.ini", text + "Late=late\n")), "early");
  EXPECT_EQ(profile_.GetString("General", "Late", "dflt", 256, dir_.Path("cap.ini")), "dflt");
}

}  // namespace
