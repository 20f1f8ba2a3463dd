#include "settings/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "settings/test_files.h"

namespace {

using namespace std::string_literals;

constexpr char kGeneral[] = "hkey_current_user\\software\\velmora\\uplinker\\general";

// The value |name| of the General key, or nullopt.
std::optional<RegValue> Find(const RegKeys& keys, const std::string& name) {
  const auto key = keys.find(kGeneral);
  if (key == keys.end()) return std::nullopt;
  const auto value = key->second.find(name);
  if (value == key->second.end()) return std::nullopt;
  return value->second;
}

RegKeys Parse(const std::string& bytes) {
  RegKeys keys;
  EXPECT_TRUE(ParseRegFile(bytes, &keys));
  return keys;
}

TEST(ParseRegFileTest, ReadsEveryValueKindInEachEncoding) {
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
      ASSERT_TRUE(value) << name;
      EXPECT_EQ(value->type, type) << name;
      EXPECT_EQ(value->data, data) << name;
    };
    expect("plain", RegType::kSz, "some text\0"s);
    expect("escaped", RegType::kSz, "a \"q\" C:\\dir\\ \\n\0"s);
    expect("empty", RegType::kSz, "\0"s);
    expect("wide", RegType::kSz, "caf\xC3\xA9 " + euro + "\0"s);
    // Version 5 stores text as UTF-16LE; it is handed out as UTF-8.
    expect("hexsz", RegType::kSz, "x" + euro + emoji + "\0"s);
    expect("unterminated", RegType::kSz, "ab");
    expect("nobytes", RegType::kSz, "");
    expect("expand", RegType::kExpandSz, "%HOME%\\bin\0"s);
    expect("number", RegType::kOther, "\x1e\0\0\0"s);
    expect("binary", RegType::kOther, "\x01\x02");
    expect("qword", RegType::kOther, "\x01\0\0\0\0\0\0\0"s);
    expect("multi", RegType::kOther, v5 ? Utf16Le("a\0b\0\0"s) : "a\0b\0\0"s);
    expect("none", RegType::kOther, "");
  }
}

TEST(ParseRegFileTest, HandlesTheFileStructure) {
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
  ASSERT_EQ(keys.size(), 1u);
  const auto text = [&](const std::string& name) -> std::optional<std::string> {
    const std::optional<RegValue> value = Find(keys, name);
    if (!value) return std::nullopt;
    return value->data;
  };
  EXPECT_EQ(text("mixed"), "1\0"s);
  EXPECT_EQ(text("spaced"), "2\0"s);
  EXPECT_EQ(text("na\"me"), "3\0"s);
  EXPECT_EQ(text("wrapped"), "ABC\0"s);
  // A repeated key adds to the first; a repeated value replaces, as an import would.
  EXPECT_EQ(text("dup"), "second\0"s);
  EXPECT_EQ(text("later"), "4\0"s);
  EXPECT_EQ(keys.at(kGeneral).size(), 6u);
  for (const char* ignored : {"orphan", "", "gone", "unclosed", "trailing", "badhex", "longbyte",
                              "oddutf16", "baddword", "unknown", "notavalue", "indeleted"}) {
    EXPECT_FALSE(text(ignored)) << ignored;
  }
}

TEST(ParseRegFileTest, NeedsAKnownHeader) {
  RegKeys keys;
  const std::string body =
      "\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\General]\r\n"
      "\"A\"=\"1\"\r\n";
  EXPECT_TRUE(ParseRegFile("REGEDIT4" + body, &keys));
  EXPECT_TRUE(ParseRegFile("Windows Registry Editor Version 5.00" + body, &keys));
  EXPECT_TRUE(ParseRegFile("\xEF\xBB\xBFWindows Registry Editor Version 5.00" + body, &keys));
  EXPECT_TRUE(
      ParseRegFile("\xFF\xFE" + Utf16Le("Windows Registry Editor Version 5.00" + body), &keys));
  EXPECT_TRUE(Find(keys, "a"));
  for (const std::string& bad :
       {""s, "REGEDIT5" + body, "regedit4" + body, "Windows Registry Editor Version 4.00" + body,
        body, "[General]\nA=1\n"s, Utf16Le("Windows Registry Editor Version 5.00" + body)}) {
    keys[kGeneral];
    EXPECT_FALSE(ParseRegFile(bad, &keys)) << bad.substr(0, 20);
    EXPECT_TRUE(keys.empty());
  }
}

TEST(ParseRegFileTest, SurvivesGarbage) {
  std::string noise;
  uint32_t state = 99;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245 + 12345;
    noise.push_back(static_cast<char>("[]\"\\=@:,-;hex(1)\n\r\0ab"[(state >> 16) % 22]));
  }
  for (const std::string& file : {"REGEDIT4\n" + noise, "\xFF\xFE" + Utf16Le("REGEDIT4\n") + noise,
                                  "REGEDIT4\n\"A\"=hex(1):" + std::string(1 << 20, ',') + "\\"}) {
    RegKeys keys;
    EXPECT_TRUE(ParseRegFile(file, &keys));
  }
}

class RegFileRegistryTest : public ::testing::Test {
 protected:
  static constexpr char kSubkey[] = "Software\\Velmora\\Uplinker\\General";

  TempDir dir_;
  std::string machine_ = dir_.Path("machine.reg");
  RegFileRegistry registry_{machine_, dir_.Path("user.reg")};
};

TEST_F(RegFileRegistryTest, OpensOnlyTheRootsOwnKeysFromItsOwnFile) {
  dir_.Write(
      "machine.reg",
      RegFile(RegEncoding::kRegedit4,
              {"[HKEY_LOCAL_MACHINE\\Software\\Velmora\\Uplinker\\General]", "\"A\"=\"machine\"",
               "[HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\Status]", "\"A\"=\"misplaced\""}));
  EXPECT_TRUE(registry_.Open(RegRoot::kLocalMachine, kSubkey));
  EXPECT_TRUE(registry_.Open(RegRoot::kLocalMachine, "software\\VELMORA\\uplinker\\general"));
  EXPECT_FALSE(registry_.Open(RegRoot::kLocalMachine, "Software\\Velmora\\Uplinker\\Status"));
  EXPECT_FALSE(registry_.Open(RegRoot::kLocalMachine, "Software\\Velmora\\Uplinker"));
  EXPECT_FALSE(registry_.Open(RegRoot::kCurrentUser, kSubkey));  // no user file

  dir_.Write("user.reg", RegFile(RegEncoding::kV5Utf16,
                                 {"[HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\Status]"}));
  EXPECT_TRUE(registry_.Open(RegRoot::kCurrentUser, "Software\\Velmora\\Uplinker\\Status"));
  EXPECT_FALSE(registry_.Open(RegRoot::kCurrentUser, kSubkey));

  // Read afresh on each open.
  dir_.Write("user.reg", "not an export file");
  EXPECT_FALSE(registry_.Open(RegRoot::kCurrentUser, "Software\\Velmora\\Uplinker\\Status"));
  std::filesystem::remove(machine_);
  std::filesystem::create_directory(machine_);
  EXPECT_FALSE(registry_.Open(RegRoot::kLocalMachine, kSubkey));

  const RegFileRegistry nowhere("", "");
  EXPECT_FALSE(nowhere.Open(RegRoot::kLocalMachine, kSubkey));
  EXPECT_FALSE(nowhere.Open(RegRoot::kCurrentUser, kSubkey));
}

TEST_F(RegFileRegistryTest, QueryRefusesDataLongerThanTheBuffer) {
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
  ASSERT_TRUE(key->Query("number", 1024, &type, &data));
  EXPECT_EQ(type, RegType::kOther);
}

TEST(RegistryFileTest, FollowsTheXdgBaseDirectories) {
  const struct {
    const char* dirs;
    std::string expected;
  } machine[] = {
      {nullptr, "/etc/xdg/velmora/uplinker.reg"},
      {"", "/etc/xdg/velmora/uplinker.reg"},
      {"/opt/xdg", "/opt/xdg/velmora/uplinker.reg"},
      {"/a:/b", "/a/velmora/uplinker.reg"},
      {":/b", "/b/velmora/uplinker.reg"},
      {"relative:/b", "/b/velmora/uplinker.reg"},
      {"relative", "/etc/xdg/velmora/uplinker.reg"},
  };
  for (const auto& c : machine) {
    EXPECT_EQ(MachineRegistryFileFrom(c.dirs), c.expected) << (c.dirs ? c.dirs : "(unset)");
  }

  const struct {
    const char* config_home;
    const char* home;
    std::string passwd;
    std::string expected;
  } user[] = {
      {"/cfg", "/home/u", "/pw", "/cfg/velmora/uplinker.reg"},
      {nullptr, "/home/u", "/pw", "/home/u/.config/velmora/uplinker.reg"},
      {"", "/home/u", "/pw", "/home/u/.config/velmora/uplinker.reg"},
      {"cfg", "/home/u", "/pw", "/home/u/.config/velmora/uplinker.reg"},
      {nullptr, nullptr, "/pw", "/pw/.config/velmora/uplinker.reg"},
      {nullptr, "", "/pw", "/pw/.config/velmora/uplinker.reg"},
      {nullptr, nullptr, "", ""},
  };
  for (const auto& c : user) {
    int asked = 0;
    const std::string path = UserRegistryFileFrom(c.config_home, c.home, [&] {
      ++asked;
      return c.passwd;
    });
    EXPECT_EQ(path, c.expected) << (c.config_home ? c.config_home : "(unset)") << " "
                                << (c.home ? c.home : "(unset)");
    // The password database is asked only when the environment does not tell.
    EXPECT_EQ(asked > 0, c.home == nullptr || *c.home == '\0');
  }
}

TEST(RegistryFileTest, TakesTheEnvironment) {
  const auto save = [](const char* name) -> std::optional<std::string> {
    const char* value = getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const std::optional<std::string> dirs = save("XDG_CONFIG_DIRS");
  const std::optional<std::string> home = save("XDG_CONFIG_HOME");
  setenv("XDG_CONFIG_DIRS", "/sys/xdg:/other", 1);
  setenv("XDG_CONFIG_HOME", "/me/cfg", 1);
  EXPECT_EQ(MachineRegistryFile(), "/sys/xdg/velmora/uplinker.reg");
  EXPECT_EQ(UserRegistryFile(), "/me/cfg/velmora/uplinker.reg");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_NE(UserRegistryFile().find("/.config/velmora/uplinker.reg"), std::string::npos);
  const auto restore = [](const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  };
  restore("XDG_CONFIG_DIRS", dirs);
  restore("XDG_CONFIG_HOME", home);
}

}  // namespace
