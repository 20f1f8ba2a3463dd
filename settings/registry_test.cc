/*
 * Checks the export-file parser, the registry built on two such files, and the choice of the
 * files' paths. The parser tests feed in file text, written out or built by RegFile in a given
 * encoding, and mostly look at the current user's General key through Find. The registry tests
 * write files into a temporary directory and go through Open and Query. The path tests pass in
 * environment values and callbacks, except for the last, which changes the process's own
 * environment and puts it back at the end.
 */
#include "settings/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/test_files.h"

namespace {

using namespace std::string_literals;

// In lower case because ParseRegFile stores key paths that way; the spelling used in the files
// would not be found in the map.
constexpr char kGeneral[] = "hkey_current_user\\software\\velmora\\uplinker\\general";

// The value |name| of the General key, or nullopt.
std::optional<RegValue> Find(const RegKeys& keys, const std::string& name) {
  // The lookup is exact, so |name| must be given in lower case, as the parser stores it. The value
  // is returned as a copy and does not depend on |keys| afterwards.
  const auto key = keys.find(kGeneral);
  if (key == keys.end()) return std::nullopt;
  const auto value = key->second.find(name);
  if (value == key->second.end()) return std::nullopt;
  return value->second;
}

RegKeys Parse(const std::string& bytes) {
  RegKeys keys;
  // A refused header is recorded as a failure but does not end the test; the caller then gets an
  // empty map.
  EXPECT_TRUE(ParseRegFile(bytes, &keys));
  return keys;
}

TEST(ParseRegFileTest, ReadsEveryValueKindInEachEncoding) {
  // The euro sign is three bytes in UTF-8 and one unit in UTF-16; the emoji is four bytes and a
  // surrogate pair. Together they cover both lengths of UTF-16 character.
  const std::string euro = "\xE2\x82\xAC";
  const std::string emoji = "\xF0\x9F\x98\x80";
  for (RegEncoding enc : {RegEncoding::kRegedit4, RegEncoding::kV5Utf8, RegEncoding::kV5Utf16}) {
    SCOPED_TRACE(RegEncodingName(enc));
    const bool v5 = enc != RegEncoding::kRegedit4;
    const RegKeys keys =
        Parse(RegFile(enc, {
                               "",
                               "[HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\General]",
                               "\"Plain\"=\"some text\"",
                               "\"Escaped\"=\"a \\\"q\\\" C:\\\\dir\\\\ \\n\"",
                               "\"Empty\"=\"\"",
                               "\"Wide\"=\"caf\xC3\xA9 " + euro + "\"",
                               "\"HexSz\"=hex(1):" + HexText(enc, "x" + euro + emoji + "\0"s),
                               "\"Unterminated\"=hex(1):" + HexText(enc, "ab"),
                               "\"NoBytes\"=hex(1):",
                               "\"Expand\"=hex(2):" + HexText(enc, "%HOME%\\bin\0"s),
                               "\"Number\"=dword:0000001e",
                               "\"Binary\"=hex:01,02",
                               "\"Qword\"=hex(b):01,00,00,00,00,00,00,00",
                               "\"Multi\"=hex(7):" + HexText(enc, "a\0b\0\0"s),
                               "\"None\"=hex(0):",
                           }));
    ASSERT_EQ(keys.size(), 1u);
    const auto expect = [&](const std::string& name, RegType type, const std::string& data) {
      const std::optional<RegValue> value = Find(keys, name);
      // A failed ASSERT leaves only this lambda, so the values after a missing one are still
      // checked.
      ASSERT_TRUE(value) << name;
      EXPECT_EQ(value->type, type) << name;
      EXPECT_EQ(value->data, data) << name;
    };
    // The parser adds a terminating zero to quoted text, so these nine characters are stored as
    // ten bytes. The s suffix matters: a plain literal would be cut at its first zero when made
    // into a string.
    expect("plain", RegType::kSz, "some text\0"s);
    expect("escaped", RegType::kSz, "a \"q\" C:\\dir\\ \\n\0"s);
    expect("empty", RegType::kSz, "\0"s);
    expect("wide", RegType::kSz, "caf\xC3\xA9 " + euro + "\0"s);
    // Version 5 stores text as UTF-16LE; it is handed out as UTF-8.
    expect("hexsz", RegType::kSz, "x" + euro + emoji + "\0"s);
    // A hex list is taken as it stands: no zero is listed, so none is added.
    expect("unterminated", RegType::kSz, "ab");
    // An empty list still makes a value, with no data at all, unlike the quoted empty text above,
    // which holds one zero byte.
    expect("nobytes", RegType::kSz, "");
    expect("expand", RegType::kExpandSz, "%HOME%\\bin\0"s);
    // 0x1e is 30; a dword is stored as four bytes, lowest first: 1e 00 00 00.
    expect("number", RegType::kOther, "\x1e\0\0\0"s);
    expect("binary", RegType::kOther, "\x01\x02");
    expect("qword", RegType::kOther, "\x01\0\0\0\0\0\0\0"s);
    // hex(7) is not one of the two text kinds, so its bytes are not converted. They stay UTF-16LE
    // under a version 5 header, even when the file itself is UTF-8, and single bytes under
    // REGEDIT4.
    expect("multi", RegType::kOther, v5 ? Utf16Le("a\0b\0\0"s) : "a\0b\0\0"s);
    expect("none", RegType::kOther, "");
  }
}

TEST(ParseRegFileTest, HandlesTheFileStructure) {
  // Each odd line stands next to good ones, to show that skipping it does not disturb its
  // neighbours. "Orphan" comes before any section, and "InDeleted" follows a "[-key]" line, which
  // leaves no current key, so neither has a place to go. The General section comes twice, spelled
  // in different cases.
  const RegKeys keys = Parse(
      "Windows Registry Editor Version 5.00\n"
      "; a comment\n"
      "\"Orphan\"=\"before any key\"\n"
      "[hkey_current_user\\SOFTWARE\\velmora\\UPLINKER\\General]\n"
      "  ; indented comment\n"
      "\"MiXeD\"=\"1\"\n"
      "\"Dup\"=\"first\"\n"
      "@=\"default value\"\n"
      "@=hex(1):41,00,\\\n"
      "  00,00\n"
      "\"Gone\"=-\n"
      "\"Spaced\" = \"2\"\n"
      "\"Na\\\"me\"=\"3\"\n"
      "\"Wrapped\"=hex(1):41,00,42,00,\\\n"
      "  43,00,\\\n"
      "  00,00\n"
      "\"Unclosed\"=\"text\n"
      "\"Trailing\"=\"text\" junk\n"
      "\"BadHex\"=hex(1):4g,00\n"
      "\"LongByte\"=hex(1):410,00\n"
      "\"OddUtf16\"=hex(1):41,00,00\n"
      "\"BadDword\"=dword:xyz\n"
      "\"Unknown\"=string:abc\n"
      "NotAValue=\"x\"\n"
      "[-HKEY_CURRENT_USER\\Software\\Deleted]\n"
      "\"InDeleted\"=\"x\"\n"
      "[HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\General]\n"
      "\"Dup\"=\"second\"\n"
      "\"Later\"=\"4\"\n");
  // Both spellings of the General section fold into one entry, and deleting a key that was never
  // made adds none.
  ASSERT_EQ(keys.size(), 1u);
  const auto text = [&](const std::string& name) -> std::optional<std::string> {
    const std::optional<RegValue> value = Find(keys, name);
    if (!value) return std::nullopt;
    return value->data;
  };
  EXPECT_EQ(text("mixed"), "1\0"s);
  EXPECT_EQ(text("spaced"), "2\0"s);
  // The escaped quote does not end the name; it is part of it once the escape is removed.
  EXPECT_EQ(text("na\"me"), "3\0"s);
  // The three lines join to 41,00,42,00,43,00,00,00: the UTF-16LE units of A, B, C and the
  // terminating zero.
  EXPECT_EQ(text("wrapped"), "ABC\0"s);
  // A repeated key adds to the first; a repeated value replaces, as an import would.
  EXPECT_EQ(text("dup"), "second\0"s);
  EXPECT_EQ(text("later"), "4\0"s);
  // mixed, dup, spaced, na"me, wrapped and later. The count would also show a bad line stored
  // under a name not looked for below.
  EXPECT_EQ(keys.at(kGeneral).size(), 6u);
  // The empty name stands for '@'. Among the others, "4g" has a character that is no hex digit,
  // "410" is too long for a byte, and 41,00,00 is three bytes, which leaves half a UTF-16 unit
  // over.
  for (const char* ignored : {"orphan", "", "gone", "unclosed", "trailing", "badhex", "longbyte",
                              "oddutf16", "baddword", "unknown", "notavalue", "indeleted"}) {
    EXPECT_FALSE(text(ignored)) << ignored;
  }
}

// Deletions apply in file order, as an import applies them: to what earlier lines gave, and
// later lines may give it anew.
TEST(ParseRegFileTest, HonoursDeletionsInFileOrder) {
  const std::string general = "[HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\General]";
  const std::string status = "[HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\Status]";
  const std::string five = "\"WaitTime\"=\"5\"";
  // |key| and |wait| are separate because deleting a value leaves its key in place, even when
  // empty, while "[-key]" removes the key itself. Deleting "...\Uplinker\Gen" must not touch
  // "...\General": below the named key, only paths that go on with a backslash are removed.
  const struct {
    const char* what;
    std::vector<std::string> lines;
    bool key;                         // the General key is there
    std::optional<std::string> wait;  // its WaitTime value's text
  } cases[] = {
      {"value deleted", {general, five, "\"WaitTime\"=-"}, true, std::nullopt},
      {"name in another case, blanks around",
       {general, five, "\"waitTIME\" = - "},
       true,
       std::nullopt},
      {"value given again", {general, five, "\"WaitTime\"=-", "\"WaitTime\"=\"6\""}, true, "6"},
      {"deletion before the value", {general, "\"WaitTime\"=-", five}, true, "5"},
      {"deletion in another key", {general, five, status, "\"WaitTime\"=-"}, true, "5"},
      {"the text \"-\" is a value", {general, five, "\"WaitTime\"=\"-\""}, true, "-"},
      {"key deleted",
       {general, five, "[-HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\General]"},
       false,
       std::nullopt},
      {"key deleted, other case and blanks",
       {general, five, "[ -hkey_current_user\\SOFTWARE\\velmora\\uplinker\\GENERAL ]"},
       false,
       std::nullopt},
      {"parent key deleted",
       {general, five, "[-HKEY_CURRENT_USER\\Software\\Velmora]"},
       false,
       std::nullopt},
      {"a key that only begins alike stays",
       {general, five, "[-HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\Gen]"},
       true,
       "5"},
      {"the other root's key deleted",
       {general, five, "[-HKEY_LOCAL_MACHINE\\Software\\Velmora\\Uplinker\\General]"},
       true,
       "5"},
      {"values after the deletion belong to no key",
       {general, five, "[-HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\General]", five},
       false,
       std::nullopt},
      {"key made anew",
       {general, five, "[-HKEY_CURRENT_USER\\Software\\Velmora]", general, "\"Other\"=\"1\""},
       true,
       std::nullopt},
      {"key made anew with the value",
       {general, "\"WaitTime\"=\"4\"", "[-HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\General]",
        general, five},
       true,
       "5"},
  };
  for (RegEncoding enc : {RegEncoding::kRegedit4, RegEncoding::kV5Utf16}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(RegEncodingName(enc)) + ": " + c.what);
      const RegKeys keys = Parse(RegFile(enc, c.lines));
      EXPECT_EQ(keys.count(kGeneral) == 1, c.key);
      // In lower case for every case, including the one that deletes "waitTIME", since values are
      // stored and erased by lower-cased name.
      const std::optional<RegValue> value = Find(keys, "waittime");
      // The cases give the text alone, while quoted text is stored with its terminating zero, so
      // "5" is expected as two bytes.
      EXPECT_EQ(value ? std::optional<std::string>(value->data) : std::nullopt,
                c.wait ? std::optional<std::string>(*c.wait + '\0') : std::nullopt);
    }
  }
}

TEST(ParseRegFileTest, NeedsAKnownHeader) {
  RegKeys keys;
  // Starts with the line end that completes the header, in CR LF form, so the header has to match
  // with a CR after it.
  const std::string body =
      "\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\General]\r\n"
      "\"A\"=\"1\"\r\n";
  EXPECT_TRUE(ParseRegFile("REGEDIT4" + body, &keys));
  EXPECT_TRUE(ParseRegFile("Windows Registry Editor Version 5.00" + body, &keys));
  EXPECT_TRUE(ParseRegFile("\xEF\xBB\xBFWindows Registry Editor Version 5.00" + body, &keys));
  EXPECT_TRUE(
      ParseRegFile("\xFF\xFE" + Utf16Le("Windows Registry Editor Version 5.00" + body), &keys));
  // Shows the result of the last parse only, because each call clears |keys| first.
  EXPECT_TRUE(Find(keys, "a"));
  // The header must match exactly, case included, so "regedit4" is refused. |body| alone begins
  // with a blank line, which is no header, and UTF-16 text without its byte-order mark is not
  // recognised.
  for (const std::string& bad :
       {""s, "REGEDIT5" + body, "regedit4" + body, "Windows Registry Editor Version 4.00" + body,
        body, "[General]\nA=1\n"s, Utf16Le("Windows Registry Editor Version 5.00" + body)}) {
    // Puts in an entry, so that the check below proves that a refused file empties |keys| as well.
    keys[kGeneral];
    EXPECT_FALSE(ParseRegFile(bad, &keys)) << bad.substr(0, 20);
    EXPECT_TRUE(keys.empty());
  }
}

TEST(ParseRegFileTest, SurvivesGarbage) {
  std::string noise;
  // A fixed start value gives the same noise on each run. The unsigned arithmetic below wraps
  // around, which is well defined.
  uint32_t state = 99;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245 + 12345;
    // The literal has 21 characters written out and its own terminating zero, so indexes 0 to 21
    // are all inside it. The upper half of |state| is used because the low bits of such a
    // generator repeat after short cycles.
    noise.push_back(static_cast<char>("[]\"\\=@:,-;hex(1)\n\r\0ab"[(state >> 16) % 22]));
  }
  // In the second file the noise bytes pair up into arbitrary UTF-16 units. The third has one very
  // long hex line ending in a backslash with no line after it, so joining lines has to stop at the
  // end of the text.
  for (const std::string& file : {"REGEDIT4\n" + noise, "\xFF\xFE" + Utf16Le("REGEDIT4\n") + noise,
                                  "REGEDIT4\n\"A\"=hex(1):" + std::string(1 << 20, ',') + "\\"}) {
    RegKeys keys;
    // Once the header is good the answer is true, whatever follows: malformed lines are skipped,
    // not reported.
    EXPECT_TRUE(ParseRegFile(file, &keys));
  }
}

// Googletest builds a new fixture for each test, so each one starts with an empty directory and a
// registry that has read nothing.
class RegFileRegistryTest : public ::testing::Test {
 protected:
  static constexpr char kSubkey[] = "Software\\Velmora\\Uplinker\\General";

  // Must stay the first of these members: the two below are initialised after it and take their
  // paths from it.
  TempDir dir_;
  std::string machine_ = dir_.Path("machine.reg");
  // Made before the tests write their files, which works because nothing is read until the first
  // Open.
  RegFileRegistry registry_{machine_, dir_.Path("user.reg")};
};

TEST_F(RegFileRegistryTest, OpensOnlyTheRootsOwnKeysFromItsOwnFile) {
  dir_.Write(
      "machine.reg",
      RegFile(RegEncoding::kRegedit4,
              {"[HKEY_LOCAL_MACHINE\\Software\\Velmora\\Uplinker\\General]", "\"A\"=\"machine\"",
               "[HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\Status]", "\"A\"=\"misplaced\""}));
  dir_.Write("user.reg", RegFile(RegEncoding::kV5Utf16,
                                 {"[HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\Status]"}));
  EXPECT_TRUE(registry_.Open(RegRoot::kLocalMachine, kSubkey));
  EXPECT_TRUE(registry_.Open(RegRoot::kLocalMachine, "software\\VELMORA\\uplinker\\general"));
  // machine.reg does have a Status section, but under HKEY_CURRENT_USER, and a lookup for the
  // machine root searches only below its own prefix.
  EXPECT_FALSE(registry_.Open(RegRoot::kLocalMachine, "Software\\Velmora\\Uplinker\\Status"));
  // Only sections written in the file become keys; the parent of a section is not made along with
  // it.
  EXPECT_FALSE(registry_.Open(RegRoot::kLocalMachine, "Software\\Velmora\\Uplinker"));
  // A section without values is still a key that can be opened.
  EXPECT_TRUE(registry_.Open(RegRoot::kCurrentUser, "Software\\Velmora\\Uplinker\\Status"));
  EXPECT_FALSE(registry_.Open(RegRoot::kCurrentUser, kSubkey));

  // An empty path counts as a file that cannot be read, so both roots have no keys.
  const RegFileRegistry nowhere("", "");
  EXPECT_FALSE(nowhere.Open(RegRoot::kLocalMachine, kSubkey));
  EXPECT_FALSE(nowhere.Open(RegRoot::kCurrentUser, kSubkey));

  for (const char* bad : {"not an export file", ""}) {
    dir_.Write("bad.reg", bad);
    // A new registry for each content, since one that had read the file would keep its first
    // result.
    EXPECT_FALSE(RegFileRegistry(dir_.Path("bad.reg"), "").Open(RegRoot::kLocalMachine, kSubkey));
  }
  // The path exists, but ReadSettingsFile takes regular files only.
  std::filesystem::create_directory(dir_.Path("dir.reg"));
  EXPECT_FALSE(RegFileRegistry(dir_.Path("dir.reg"), "").Open(RegRoot::kLocalMachine, kSubkey));
}

// One settings walk opens a key for every setting: each file is read at its first open only.
TEST_F(RegFileRegistryTest, ReadsEachFileOnceAtItsFirstOpen) {
  const auto write = [this](const char* name, RegRoot root, const char* value) {
    dir_.Write(
        name,
        RegFile(RegEncoding::kRegedit4,
                {std::string("[") +
                     (root == RegRoot::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER") +
                     "\\Software\\Velmora\\Uplinker\\General]",
                 std::string("\"A\"=\"") + value + "\""}));
  };
  const auto value = [](const RegistryKey* key) {
    RegType type;
    std::string data;
    // A null key and a failed Query both give "(none)", which no value here can equal, as quoted
    // text ends in a zero byte.
    return key && key->Query("A", 1024, &type, &data) ? data : "(none)";
  };
  write("machine.reg", RegRoot::kLocalMachine, "one");
  const std::unique_ptr<RegistryKey> first = registry_.Open(RegRoot::kLocalMachine, kSubkey);
  EXPECT_EQ(value(first.get()), "one\0"s);
  // This counts as the first open for the user root: the absence is remembered, so the user.reg
  // written next goes unseen by this registry.
  EXPECT_FALSE(registry_.Open(RegRoot::kCurrentUser, kSubkey));  // no user file yet

  write("machine.reg", RegRoot::kLocalMachine, "two");
  write("user.reg", RegRoot::kCurrentUser, "user");
  // The disk says "two" by now; the answer comes from the keys parsed at the first open.
  EXPECT_EQ(value(registry_.Open(RegRoot::kLocalMachine, kSubkey).get()), "one\0"s);
  EXPECT_FALSE(registry_.Open(RegRoot::kCurrentUser, kSubkey));
  std::filesystem::remove(machine_);
  EXPECT_EQ(value(registry_.Open(RegRoot::kLocalMachine, kSubkey).get()), "one\0"s);

  // A new registry reads the files as they are now.
  write("machine.reg", RegRoot::kLocalMachine, "three");
  const RegFileRegistry fresh(machine_, dir_.Path("user.reg"));
  EXPECT_EQ(value(fresh.Open(RegRoot::kLocalMachine, kSubkey).get()), "three\0"s);
  EXPECT_EQ(value(fresh.Open(RegRoot::kCurrentUser, kSubkey).get()), "user\0"s);

  // An open key stays usable after its registry is gone.
  std::unique_ptr<RegistryKey> kept;
  {
    // |brief| ends with this block. The key shares ownership of the parsed keys, so the values it
    // points to live on with it.
    const RegFileRegistry brief(machine_, "");
    kept = brief.Open(RegRoot::kLocalMachine, kSubkey);
  }
  EXPECT_EQ(value(kept.get()), "three\0"s);
  // Each registry has its own parsed keys, so the later ones changed nothing for this key.
  EXPECT_EQ(value(first.get()), "one\0"s);
}

TEST_F(RegFileRegistryTest, QueryRefusesDataLongerThanTheBuffer) {
  // The limit counts the terminating zero: 1023 characters make 1024 bytes and just fit a buffer
  // of 1024, while 1024 characters make 1025 and do not.
  dir_.Write("user.reg", RegFile(RegEncoding::kV5Utf8,
                                 {"[HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\General]",
                                  "\"Fits\"=\"" + std::string(1023, 'f') + "\"",
                                  "\"TooLong\"=\"" + std::string(1024, 't') + "\"",
                                  "\"Number\"=dword:00000001"}));
  const std::unique_ptr<RegistryKey> key = registry_.Open(RegRoot::kCurrentUser, kSubkey);
  ASSERT_TRUE(key);
  RegType type = RegType::kOther;
  std::string data;
  ASSERT_TRUE(key->Query("FITS", 1024, &type, &data));
  EXPECT_EQ(type, RegType::kSz);
  EXPECT_EQ(data, std::string(1023, 'f') + '\0');
  EXPECT_FALSE(key->Query("Fits", 1023, &type, &data));
  EXPECT_FALSE(key->Query("TooLong", 1024, &type, &data));
  EXPECT_TRUE(key->Query("TooLong", 1025, &type, &data));
  EXPECT_FALSE(key->Query("Missing", 1024, &type, &data));
  // Query hands out values that are not text as well, and leaves it to the caller to look at the
  // type, which was kSz from the call before.
  ASSERT_TRUE(key->Query("number", 1024, &type, &data));
  EXPECT_EQ(type, RegType::kOther);
}

TEST(RegistryFileTest, FollowsTheXdgBaseDirectories) {
  // |found|: the directories whose file exists.
  const struct {
    const char* dirs;
    std::set<std::string> found;
    // The directory alone; the part after it is the same for all cases and is added in the check.
    std::string expected;
  } machine[] = {
      {nullptr, {}, "/etc/xdg"},
      {nullptr, {"/etc/xdg"}, "/etc/xdg"},
      {"", {}, "/etc/xdg"},
      {"/opt/xdg", {}, "/opt/xdg"},
      {"/a:/b", {}, "/a"},
      {"/a:/b", {"/a", "/b"}, "/a"},
      {"/a:/b", {"/b"}, "/b"},
      {"/etc/xdg/xdg-gnome:/etc/xdg", {"/etc/xdg"}, "/etc/xdg"},
      {"/a:/b:/c", {"/c"}, "/c"},
      {":/b", {}, "/b"},
      {"::/a:::/b:", {"/b"}, "/b"},
      {"relative:/b", {}, "/b"},
      {"relative:/b", {"relative"}, "/b"},
      {"relative", {}, "/etc/xdg"},
      {"relative", {"/etc/xdg"}, "/etc/xdg"},
      // /etc/xdg stands in for the list only; a list that is set replaces it.
      {"/a", {"/etc/xdg"}, "/a"},
  };
  // As an example, "::/a:::/b:" splits into seven entries, five of them empty and skipped. "/a"
  // has no file but is kept as the fallback, then "/b" has one and is returned. In the cases where
  // "relative" counts as existing, it must still be passed over.
  for (const auto& c : machine) {
    const std::string path = MachineRegistryFileFrom(c.dirs, [&](const std::string& file) {
      const std::string suffix = "/velmora/uplinker.reg";
      EXPECT_EQ(file.compare(file.size() - suffix.size(), suffix.size(), suffix), 0) << file;
      // Cuts the file name off again, because |found| lists directories.
      return c.found.count(file.substr(0, file.size() - suffix.size())) > 0;
    });
    // An unset list is a null pointer, which must not be streamed as text.
    EXPECT_EQ(path, c.expected + "/velmora/uplinker.reg") << (c.dirs ? c.dirs : "(unset)");
  }

  // |asks|: whether the password database is asked, which it is only when the environment
  // gives no absolute directory: neither $XDG_CONFIG_HOME nor $HOME.
  const struct {
    const char* config_home;
    const char* home;
    std::string passwd;
    std::string expected;
    bool asks;
  } user[] = {
      {"/cfg", "/home/u", "/pw", "/cfg/velmora/uplinker.reg", false},
      {"/cfg", nullptr, "/pw", "/cfg/velmora/uplinker.reg", false},
      {nullptr, "/home/u", "/pw", "/home/u/.config/velmora/uplinker.reg", false},
      {"", "/home/u", "/pw", "/home/u/.config/velmora/uplinker.reg", false},
      {"cfg", "/home/u", "/pw", "/home/u/.config/velmora/uplinker.reg", false},
      {nullptr, nullptr, "/pw", "/pw/.config/velmora/uplinker.reg", true},
      {nullptr, "", "/pw", "/pw/.config/velmora/uplinker.reg", true},
      {nullptr, "home/u", "/pw", "/pw/.config/velmora/uplinker.reg", true},
      {"cfg", "home/u", "/pw", "/pw/.config/velmora/uplinker.reg", true},
      {nullptr, nullptr, "", "", true},
      {nullptr, "home/u", "pw", "", true},
  };
  // The last two cases end in an empty path: the password database gives an empty or a relative
  // directory, and there is nothing left to fall back on.
  for (const auto& c : user) {
    SCOPED_TRACE(std::string(c.config_home ? c.config_home : "(unset)") + " " +
                 (c.home ? c.home : "(unset)") + " " + c.passwd);
    int asked = 0;
    const std::string path = UserRegistryFileFrom(c.config_home, c.home, [&] {
      ++asked;
      return c.passwd;
    });
    EXPECT_EQ(path, c.expected);
    EXPECT_EQ(asked > 0, c.asks);
  }
}

TEST(RegistryFileTest, TakesTheEnvironment) {
  // Copies the value, because the pointer from getenv may not survive the setenv calls below. An
  // unset variable is kept apart from an empty one.
  const auto save = [](const char* name) -> std::optional<std::string> {
    const char* value = getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const std::optional<std::string> dirs = save("XDG_CONFIG_DIRS");
  const std::optional<std::string> home = save("XDG_CONFIG_HOME");
  setenv("XDG_CONFIG_DIRS", "/sys/xdg:/other", 1);
  setenv("XDG_CONFIG_HOME", "/me/cfg", 1);
  // With a file in neither directory, the first one in the list is named.
  EXPECT_EQ(MachineRegistryFile(), "/sys/xdg/velmora/uplinker.reg");
  EXPECT_EQ(UserRegistryFile(), "/me/cfg/velmora/uplinker.reg");
  unsetenv("XDG_CONFIG_HOME");
  // The directory now comes from $HOME or the password database and differs between machines, so
  // only the fixed part is checked.
  EXPECT_NE(UserRegistryFile().find("/.config/velmora/uplinker.reg"), std::string::npos);

  // Found on disk: the first directory holds no file (a directory of that name does not
  // count), the second holds one, the third one too but comes later.
  const TempDir dir;
  std::filesystem::create_directories(dir.Path("a/velmora/uplinker.reg"));
  const std::string second = dir.Write("b/velmora/uplinker.reg", "REGEDIT4\n");
  dir.Write("c/velmora/uplinker.reg", "REGEDIT4\n");
  // "none" was never created, so the search also has to get past a directory that is missing
  // altogether.
  const std::string list =
      dir.Path("none") + ":" + dir.Path("a") + ":" + dir.Path("b") + ":" + dir.Path("c");
  setenv("XDG_CONFIG_DIRS", list.c_str(), 1);
  EXPECT_EQ(MachineRegistryFile(), second);
  const auto restore = [](const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      // A variable that was unset is removed again; setting it to an empty text would leave a
      // different environment.
      unsetenv(name);
    }
  };
  // The checks above are EXPECTs, which carry on after a failure, so the environment is put back
  // for the tests that follow even then.
  restore("XDG_CONFIG_DIRS", dirs);
  restore("XDG_CONFIG_HOME", home);
}

}  // namespace
