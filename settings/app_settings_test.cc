#include "settings/app_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/read_file.h"
#include "settings/test_files.h"
#include "settings/warnings.h"

namespace {

using namespace std::string_literals;

const char kTimedOut[] = "Timed out: Internet not Connected.";

// How much slower the sanitized build runs the settings walk, for the timed tests.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSanitizerSlowdown = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Multiplies the time limit of the load test: 1.5 s becomes 6 s.
constexpr double kSanitizerSlowdown = 4;
#else
constexpr double kSanitizerSlowdown = 1;
#endif
#else
constexpr double kSanitizerSlowdown = 1;
#endif

// The record as the schema's defaults leave it, written out independently of the reader.
CAppSettings Defaults() {
  // The members' own initialisers already give 0 and empty text, so only the settings whose schema
  // default differs are assigned below.
  CAppSettings s;
  s.General.AlwaysOnTop = 1;
  // Compared letter for letter with the schema's text, so a change to either needs the same change
  // to the other.
  s.Status.CheckingNetwork = "Checking for Internet Conneciton...";
  s.Status.CheckingIPAddress = "Checking IP address...";
  s.Status.ResolvingHost = "Resolving Host...";
  s.Status.PingingHost = "Pinging Host...";
  s.Status.ConnectingHost = "Connecting to Host...";
  s.Status.CheckingURL = "Checking URL...";
  s.Status.InternetConnected = "Internet Connected.";
  s.Status.StartingApplication = "Starting Application...";
  s.Status.TimedOut = kTimedOut;
  return s;
}

// Every setting the schema has, so that one added to it is compared without being named here.
void ExpectSameRecord(const CAppSettings& expected, const CAppSettings& actual) {
  // The schema reaches a field only through a record it may write: copies of both.
  CAppSettings want = expected;
  CAppSettings got = actual;
  for (const SettingRow& row : SettingsSchema()) {
    SCOPED_TRACE(std::string(row.section) + "/" + row.key);
    if (row.type == SettingType::kString) {
      EXPECT_EQ(row.text(got), row.text(want));
    } else {
      EXPECT_EQ(row.number(got), row.number(want));
    }
  }
  EXPECT_EQ(actual.m_strIniPath, expected.m_strIniPath);
}

// The bracketed line that opens a key in a registry export. For the per-user root and "General" it
// is [HKEY_CURRENT_USER\Software\Velmora\Uplinker\General].
std::string KeyLine(RegRoot root, const std::string& section) {
  return std::string("[") +
         (root == RegRoot::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER") +
         "\\Software\\Velmora\\Uplinker\\" + section + "]";
}

// The settings file and both registry files, all real files in a private directory.
class SettingsFilesTest : public ::testing::Test {
 protected:
  void WriteIni(const std::string& text) { dir_.Write("Uplinker.ini", text); }

  // Writes the export file of |root|: one key per section in |sections|, each with its value
  // lines.
  void WriteReg(RegRoot root, RegEncoding encoding,
                const std::vector<std::pair<std::string, std::vector<std::string>>>& sections) {
    std::vector<std::string> lines;
    for (const auto& [section, values] : sections) {
      // An empty line before each key, as registry exports have it.
      lines.push_back("");
      lines.push_back(KeyLine(root, section));
      lines.insert(lines.end(), values.begin(), values.end());
    }
    // The root picks both the file and, through KeyLine, the key names inside it, so the two
    // agree. A test that needs them to disagree builds its lines itself.
    dir_.Write(File(root), RegFile(encoding, lines));
  }

  // Relative to the temporary directory. Writing, removing and loading all take the path from
  // here, so they cannot drift apart.
  static std::string File(RegRoot root) {
    return root == RegRoot::kLocalMachine ? "machine/velmora/uplinker.reg"
                                          : "user/velmora/uplinker.reg";
  }

  void RemoveAll() {
    for (const std::string& name :
         {"Uplinker.ini"s, File(RegRoot::kLocalMachine), File(RegRoot::kCurrentUser)}) {
      // remove_all copes with a file, a directory or nothing at all under the name. One test puts
      // a directory where the machine-wide file belongs, which a later round has to clear.
      std::filesystem::remove_all(dir_.Path(name));
    }
  }

  // One run's walk: a registry made for it reads the files as they are now, as the program's
  // start-up does. It lives on until the next walk, for the record's own reads.
  CAppSettings Loaded() {
    // The assignment destroys the registry of the previous walk. A record from an earlier call
    // still has its fields, but its Read methods would go through a pointer to the destroyed
    // object.
    registry_ = std::make_unique<RegFileRegistry>(dir_.Path(File(RegRoot::kLocalMachine)),
                                                  dir_.Path(File(RegRoot::kCurrentUser)));
    CAppSettings s;
    s.m_strIniPath = ini_;
    s.Load(profile_, *registry_);
    // The returned record still points at profile_ and *registry_. Both belong to the fixture, so
    // a test can call the Read methods on it afterwards.
    return s;
  }

  // Must stay ahead of ini_, whose initialiser calls dir_.Path: members are initialised in the
  // order of their declaration.
  TempDir dir_;
  const std::string ini_ = dir_.Path("Uplinker.ini");
  FileProfile profile_;
  std::unique_ptr<RegFileRegistry> registry_;
};

// Every combination of text, type and layer, through real files. Defaults that are not 0 or
// empty show where a layer falls back to the default and where it stores 0.
TEST_F(SettingsFilesTest, DecodesEachTextByTypeAndLayer) {
  constexpr int kIntDefault = 77;
  constexpr int kBoolDefault = 1;
  const std::string kStringDefault = "Dflt";
  const struct {
    std::optional<std::string> text;  // nullopt: the layer has no such key or value
    // Each pair gives the result from the file, then from the registry. They differ for TRUE read
    // as a number, where the file gives the default 77 and the registry 0, and for blanks around a
    // value.
    int ini_int, reg_int, ini_bool, reg_bool;
    std::string ini_string, reg_string;
  } rows[] = {
      {std::nullopt, 77, 77, 1, 1, "Dflt", "Dflt"},
      {"TRUE", 77, 0, 1, 1, "Dflt", "Dflt"},
      {"tRuE", 77, 0, 1, 1, "Dflt", "Dflt"},
      {"FALSE", 0, 0, 0, 0, "", ""},
      {"false", 0, 0, 0, 0, "", ""},
      {"", 0, 0, 0, 0, "", ""},
      {"1", 1, 1, 0, 0, "1", "1"},
      {"-7", -7, -7, 0, 0, "-7", "-7"},
      {"45x", 45, 45, 0, 0, "45x", "45x"},
      {"99999999999", INT_MAX, INT_MAX, 0, 0, "99999999999", "99999999999"},
      {"yes", 0, 0, 0, 0, "yes", "yes"},
      {"on", 0, 0, 0, 0, "on", "on"},
      {"TRUEx", 0, 0, 0, 0, "TRUEx", "TRUEx"},
      {"xFALSE", 0, 0, 0, 0, "xFALSE", "xFALSE"},
      // The file trims blanks around values; registry text is taken as stored.
      {" 12 ", 12, 12, 0, 0, "12", " 12 "},
      {" true ", 77, 0, 1, 0, "Dflt", " true "},
  };
  // One source at a time. The row for the settings file sets ini, and its encoding and root are
  // then not used.
  const struct {
    const char* name;
    bool ini;
    RegEncoding encoding;
    RegRoot root;
  } layers[] = {
      {"INI file", true, RegEncoding::kV5Utf8, RegRoot::kCurrentUser},
      {"REGEDIT4, per-user", false, RegEncoding::kRegedit4, RegRoot::kCurrentUser},
      {"version 5 UTF-8, machine-wide", false, RegEncoding::kV5Utf8, RegRoot::kLocalMachine},
      {"version 5 UTF-16LE, per-user", false, RegEncoding::kV5Utf16, RegRoot::kCurrentUser},
  };
  for (const auto& layer : layers) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(layer.name) + ", text " +
                   (row.text ? "\"" + *row.text + "\"" : "(none)"));
      // Clears what the previous round wrote, so that the layer under test is the only source and
      // its result cannot come from another one.
      RemoveAll();
      if (layer.ini) {
        // The same text goes under a number, a boolean and a string key, so one load covers three
        // types. With no text the sections are there but empty.
        WriteIni(row.text ? "[General]\nWaitTime=" + *row.text + "\nAlwaysOnTop=" + *row.text +
                                "\n[Status]\nTimedOut=" + *row.text + "\n"
                          : "[General]\n[Status]\n");
      } else {
        // With no text, the key still exists and holds an unrelated value. The read then has to
        // cope with a missing value in a key that opens, not just with a missing key.
        const auto line = [&](const char* name) {
          return row.text ? "\""s + name + "\"=\"" + *row.text + "\"" : "\"Other\"=\"x\""s;
        };
        WriteReg(
            layer.root, layer.encoding,
            {{"General", {line("WaitTime"), line("AlwaysOnTop")}}, {"Status", {line("TimedOut")}}});
      }
      CAppSettings s = Loaded();  // also binds the record to the sources
      // Starting values that no row expects, so a Read method that failed to write its destination
      // would show up as a mismatch.
      int number = -1;
      int flag = -1;
      std::string text = "unset";
      // Called directly instead of checking the loaded fields, because the schema default of
      // WaitTime is 0 and could not be told apart from a stored 0.
      s.ReadInt("General", "WaitTime", kIntDefault, number);
      s.ReadBool("General", "AlwaysOnTop", kBoolDefault, flag);
      s.ReadString("Status", "TimedOut", kStringDefault, text);
      EXPECT_EQ(number, layer.ini ? row.ini_int : row.reg_int);
      EXPECT_EQ(flag, layer.ini ? row.ini_bool : row.reg_bool);
      EXPECT_EQ(text, layer.ini ? row.ini_string : row.reg_string);
    }
  }
}

TEST_F(SettingsFilesTest, NothingConfiguredGivesTheSchemaDefaults) {
  CAppSettings expected = Defaults();
  expected.m_strIniPath = ini_;
  ExpectSameRecord(expected, Loaded());
  // Also checked against the literal, which pins the text even if Defaults and the schema are
  // changed together.
  EXPECT_EQ(Loaded().Status.CheckingNetwork, "Checking for Internet Conneciton...");

  // Sources that exist but hold nothing usable change nothing either.
  WriteIni("[Other]\nWaitTime=5\n");
  // The key name is one the schema uses, but under a section it does not have. The value 5 must
  // not reach General.WaitTime.
  WriteReg(RegRoot::kCurrentUser, RegEncoding::kV5Utf16, {{"Other", {"\"WaitTime\"=\"5\""}}});
  // Not a registry export at all: a file that cannot be understood has to count as one that
  // supplies nothing, without failing the load.
  dir_.Write(File(RegRoot::kLocalMachine), "garbage");
  ExpectSameRecord(expected, Loaded());
}

TEST_F(SettingsFilesTest, FileValuesGoToTheirOwnFieldsUnchecked) {
  // Lines end in CR LF here. Section and key names match in any case, so "width" under "[message]"
  // has to fill Message.Width.
  WriteIni(
      "[General]\r\nWaitTime=30\r\nHeight=-5\r\nUnknown=9\r\n"
      "[Unknown]\r\nWidth=4\r\n"
      "[message]\r\nwidth=400\r\nFailAction=reboot\r\n");
  // What is not listed below must stay at its default: Width=4 sits in an unknown section, and
  // FailAction stands under Message although the setting belongs to General.
  CAppSettings expected = Defaults();
  expected.m_strIniPath = ini_;
  expected.General.WaitTime = 30;
  // Negative sizes are stored as they are; Load does no range check, so whoever uses the value has
  // to.
  expected.General.Height = -5;
  expected.Message.Width = 400;
  ExpectSameRecord(expected, Loaded());
}

TEST_F(SettingsFilesTest, LaterLayersOverrideEarlierOnes) {
  // The file says 10, the machine-wide key 30 and the per-user key 20, so the number that comes
  // out names the layer it came from.
  const struct {
    const char* what;
    std::optional<std::string> machine;  // nullopt: no value
    std::optional<std::string> user;
    bool machine_unreadable;
    int wait_time;
    std::string timed_out;
  } cases[] = {
      {"all three", "30", "20", false, 20, "20"},
      {"no per-user value", "30", std::nullopt, false, 30, "30"},
      {"no machine-wide value", std::nullopt, "20", false, 20, "20"},
      {"file only", std::nullopt, std::nullopt, false, 10, "10"},
      {"machine-wide file unreadable", "30", "20", true, 20, "20"},
      {"machine-wide file unreadable, no per-user value", "30", std::nullopt, true, 10, "10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveAll();
    WriteIni("[General]\nWaitTime=10\n[Status]\nTimedOut=10\n");
    // A missing text becomes an empty line, so the key is present in the export but has no value.
    const auto values = [](const std::optional<std::string>& text, const char* name) {
      return std::vector<std::string>{text ? "\""s + name + "\"=\"" + *text + "\"" : ""s};
    };
    // The two registry files use different encodings, so each has to be decoded by itself within a
    // single load.
    WriteReg(
        RegRoot::kLocalMachine, RegEncoding::kRegedit4,
        {{"General", values(c.machine, "WaitTime")}, {"Status", values(c.machine, "TimedOut")}});
    WriteReg(RegRoot::kCurrentUser, RegEncoding::kV5Utf16,
             {{"General", values(c.user, "WaitTime")}, {"Status", values(c.user, "TimedOut")}});
    if (c.machine_unreadable) {
      // A directory under the file's name cannot be read as a file whatever user runs the test,
      // which taking away read permission would not ensure. The file has to go first, or the
      // directory could not be created.
      std::filesystem::remove(dir_.Path(File(RegRoot::kLocalMachine)));
      std::filesystem::create_directory(dir_.Path(File(RegRoot::kLocalMachine)));
    }
    const CAppSettings s = Loaded();
    // A number and a string are both checked, since each type has its own registry reader.
    EXPECT_EQ(s.General.WaitTime, c.wait_time);
    EXPECT_EQ(s.Status.TimedOut, c.timed_out);
  }
}

// [Reasons] holds keys the schema does not know: each through every layer, TRUE back to
// the default (no entry), FALSE empty, in small letters; none of them is warned about.
TEST_F(SettingsFilesTest, TheReasonsSectionGoesThroughEveryLayer) {
  WriteIni("[Reasons]\nno-carrier=Kein Kabel.\nDNS-Timeout=file\nportal=file\ntls-clock=file\n");
  WriteReg(RegRoot::kLocalMachine, RegEncoding::kRegedit4,
           {{"Reasons", {"\"dns-timeout\"=\"machine\"", "\"portal\"=\"TRUE\""}}});
  WriteReg(
      RegRoot::kCurrentUser, RegEncoding::kV5Utf16,
      {{"Reasons",
        {"\"dns-timeout\"=\"user\"", "\"tls-clock\"=\"FALSE\"", "\"proxy-auth\"=\"user only\""}}});
  const CAppSettings s = Loaded();
  EXPECT_EQ(s.Reasons, (std::map<std::string, std::string>{{"no-carrier", "Kein Kabel."},
                                                           {"dns-timeout", "user"},
                                                           {"tls-clock", ""},
                                                           {"proxy-auth", "user only"}}));
}

TEST_F(SettingsFilesTest, RegistryTrueGivesTheSchemaDefaultOverTheFile) {
  // Each setting starts from a value other than its default, so an ignored TRUE in the registry
  // would leave 10, 0 or a custom text behind.
  WriteIni("[General]\nWaitTime=10\nAlwaysOnTop=FALSE\n[Status]\nTimedOut=Custom text\n");
  WriteReg(RegRoot::kLocalMachine, RegEncoding::kV5Utf8,
           {{"Status", {"\"TimedOut\"=\"Machine text\""}}});
  WriteReg(RegRoot::kCurrentUser, RegEncoding::kV5Utf16,
           {{"General", {"\"WaitTime\"=\"TRUE\"", "\"AlwaysOnTop\"=\"true\""}},
            {"Status", {"\"TimedOut\"=\"True\""}}});
  const CAppSettings s = Loaded();
  // The text goes from "Custom text" to "Machine text" and then to the schema default: the
  // per-user TRUE undoes both earlier layers.
  EXPECT_EQ(s.Status.TimedOut, kTimedOut);
  // The word is parsed as a number here and gives 0, which equals the schema default. The table
  // test with default 77 is the one that tells the two apart.
  EXPECT_EQ(s.General.WaitTime, 0);
  EXPECT_EQ(s.General.AlwaysOnTop, 1);
}

TEST_F(SettingsFilesTest, FileValuesAreCutToTheirBuffers) {
  // WaitTime has 254 zeros and a 7, 255 characters, which just fit with the terminating zero;
  // Height has one zero more and loses its 7. ErrorURL is 2046 + 2 = 2048 bytes, one too many, so
  // its two-byte last character is dropped whole. TimedOut is 2045 + 2 = 2047 bytes and keeps its
  // last character.
  WriteIni("[General]\nWaitTime=" + std::string(254, '0') + "7\nHeight=" + std::string(255, '0') +
           "7\n[Message]\nTitle=" + std::string(3000, 't') +
           "\nErrorURL=" + std::string(2046, 'u') +
           "\xC3\xA9\n[Status]\nTimedOut=" + std::string(2045, 's') + "\xC3\xA9\n");
  const CAppSettings s = Loaded();
  EXPECT_EQ(s.General.WaitTime, 7);  // 255 characters seen
  EXPECT_EQ(s.General.Height, 0);    // the 256th character is not
  EXPECT_EQ(s.Message.Title, std::string(2047, 't'));
  EXPECT_EQ(s.Message.ErrorURL, std::string(2046, 'u'));  // no half character
  EXPECT_EQ(s.Status.TimedOut, std::string(2045, 's') + "\xC3\xA9");
}

// Registry values that count: they replace the file's "From file" in each encoding.
TEST_F(SettingsFilesTest, RegistryTextValuesReplaceTheFile) {
  const std::string kLong(1023, 'L');  // 1024 bytes with its terminating zero: still fits
  for (RegEncoding enc : {RegEncoding::kRegedit4, RegEncoding::kV5Utf8, RegEncoding::kV5Utf16}) {
    // The data is what follows the equals sign in the export. HexText takes the encoding, so the
    // table is built anew for each one.
    const struct {
      std::string data;
      std::string expected;
    } cases[] = {
        {"\"\"", ""},
        {"hex(1):", ""},  // no data at all reads as the empty text
        {"hex(2):", ""},
        {"\"FALSE\"", ""},
        {"\"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC\"",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC"},
        {"hex(1):" + HexText(enc, "A\0"s), "A"},
        {"hex(1):" + HexText(enc, "A\0B\0"s), "A"},  // text ends at its first zero
        {"hex(2):" + HexText(enc, "%HOME%\\x\0"s), "%HOME%\\x"},
        {"\"%PATH%\"", "%PATH%"},
        {"\"" + kLong + "\"", kLong},
    };
    for (const auto& c : cases) {
      // Cut to 40 characters, since one case holds more than a thousand.
      SCOPED_TRACE(std::string(RegEncodingName(enc)) + ": " + c.data.substr(0, 40));
      RemoveAll();
      WriteIni("[Message]\nTitle=From file\n");
      WriteReg(RegRoot::kCurrentUser, enc, {{"Message", {"\"Title\"=" + c.data}}});
      EXPECT_EQ(Loaded().Message.Title, c.expected);
    }
  }
}

// Registry values that do not count: the file's values stay.
TEST_F(SettingsFilesTest, RegistryValuesOfOtherKindsAreIgnored) {
  for (RegEncoding enc : {RegEncoding::kRegedit4, RegEncoding::kV5Utf8, RegEncoding::kV5Utf16}) {
    // The data is chosen so that a value wrongly accepted would show. The bytes 37,00 read as text
    // are "7", and dword 00000014 is 20; neither is the file's 10. The long text is 1024
    // characters, 1025 bytes with its zero, one more than the registry buffer takes.
    const struct {
      const char* what;
      std::string data;
      RegRoot key_root;
      std::string general;
    } cases[] = {
        {"REG_DWORD", "dword:00000014", RegRoot::kCurrentUser, "General"},
        {"REG_BINARY", "hex:37,00", RegRoot::kCurrentUser, "General"},
        {"REG_MULTI_SZ", "hex(7):" + HexText(enc, "7\0\0"s), RegRoot::kCurrentUser, "General"},
        {"REG_QWORD", "hex(b):14,00,00,00,00,00,00,00", RegRoot::kCurrentUser, "General"},
        {"too long", "\"7" + std::string(1023, 'x') + "\"", RegRoot::kCurrentUser, "General"},
        {"no terminating zero", "hex(1):" + HexText(enc, "7x"), RegRoot::kCurrentUser, "General"},
        {"deletion", "-", RegRoot::kCurrentUser, "General"},
        {"key of the other root", "\"7x\"", RegRoot::kLocalMachine, "General"},
        {"key of another section", "\"7x\"", RegRoot::kCurrentUser, "Message"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(RegEncodingName(enc)) + ": " + c.what);
      RemoveAll();
      // AlwaysOnTop is TRUE in the file because text such as "7x" from the registry would turn it
      // to 0.
      WriteIni("[General]\nWaitTime=10\nAlwaysOnTop=TRUE\nPingHost=From file\n");
      // Built by hand instead of through WriteReg, because one case names a machine-wide key
      // inside the per-user file, and WriteReg takes both from the same root.
      std::vector<std::string> lines = {
          KeyLine(c.key_root, c.general),
          "\"WaitTime\"=" + c.data,
          "\"AlwaysOnTop\"=" + c.data,
          "\"PingHost\"=" + c.data,
      };
      dir_.Write(File(RegRoot::kCurrentUser), RegFile(enc, lines));
      const CAppSettings s = Loaded();
      EXPECT_EQ(s.General.WaitTime, 10);
      EXPECT_EQ(s.General.AlwaysOnTop, 1);
      EXPECT_EQ(s.General.PingHost, "From file");
    }
  }
}

// The window waits for Load, so a settings source at the size cap must not hold it up. The
// registry files are read and parsed once per walk, not once for every setting; the settings
// file is read for every setting, so each read must stay cheap. The registry file is an
// export of many keys (as a whole hive would be), the program's own among them, with one
// value the walk must still find and one deletion it must honour; the settings file has a
// section after the filler, so that lookups in it scan the whole file.
TEST_F(SettingsFilesTest, LoadStaysQuickWithASourceAtTheSizeCap) {
  const std::string filler(48, 'x');
  const struct {
    const char* what;
    bool ini;
    RegEncoding encoding;
  } cases[] = {
      {"REGEDIT4 per-user file", false, RegEncoding::kRegedit4},
      {"UTF-16LE per-user file", false, RegEncoding::kV5Utf16},
      {"settings file", true, RegEncoding::kRegedit4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveAll();
    std::string file;
    if (c.ini) {
      file = "[General]\r\nWaitTime=7\r\n";
      // One pass adds fewer than 100 bytes and the closing section 31, so the 200 held back keep
      // the file within the cap and the padding length below from wrapping.
      for (int n = 0; file.size() + 200 < kSettingsFileCap; ++n) {
        if (n % 1000 == 0) file += "[Other" + std::to_string(n) + "]\r\n";
        file += "Value" + std::to_string(n) + "=" + filler + "\r\n";
      }
      file += "[Status]\r\nTimedOut=At the end\r\n";
      // Empty lines fill the rest, so the file is exactly at the cap without gaining another
      // setting.
      file.append(kSettingsFileCap - file.size(), '\n');
      WriteIni(file);
    } else {
      // A small settings file, so the time goes to the registry file. WaitTime=10 has to give way
      // to the registry's 7.
      WriteIni("[General]\nWaitTime=10\nPingHost=From file\n[Status]\nTimedOut=At the end\n");
      std::vector<std::string> lines = {KeyLine(RegRoot::kCurrentUser, "General"),
                                        "\"WaitTime\"=\"7\"", "\"PingHost\"=\"deleted later\""};
      // Each line costs its bytes (twice in UTF-16) and CR LF; stop short of the cap, then pad.
      const size_t unit = c.encoding == RegEncoding::kV5Utf16 ? 2 : 1;
      // Measured on the encoded file, so whatever RegFile adds around the lines is counted; from
      // here on the size is tracked by arithmetic, as encoding the file again for each line would
      // be slow.
      size_t size = RegFile(c.encoding, lines).size();
      for (int n = 0; size + 100 * unit < kSettingsFileCap; ++n) {
        if (n % 1000 == 0) {
          lines.push_back("[HKEY_CURRENT_USER\\Software\\Other\\Key" + std::to_string(n) + "]");
          size += (lines.back().size() + 2) * unit;
        }
        lines.push_back("\"Value" + std::to_string(n) + "\"=\"" + filler + "\"");
        size += (lines.back().size() + 2) * unit;
      }
      // Opens the same key a second time after all the filler. The deletion belongs to the key at
      // the top, so a reader that stops early, or keeps the two apart, would still return "deleted
      // later".
      lines.push_back(KeyLine(RegRoot::kCurrentUser, "General"));
      lines.push_back("\"PingHost\"=-");
      file = RegFile(c.encoding, lines);
      // The padding length is unsigned: for a file already over the cap it would wrap to a huge
      // count, so the test stops here first.
      ASSERT_LE(file.size(), kSettingsFileCap);
      // In UTF-16 two newline bytes would form the character U+0A0A, not a line end, so zero bytes
      // are used there.
      file.append(kSettingsFileCap - file.size(),
                  c.encoding == RegEncoding::kV5Utf16 ? '\0' : '\n');
      dir_.Write(File(RegRoot::kCurrentUser), file);
    }

    // The files are already written, so only the load is timed. Loaded also makes the registry, so
    // parsing counts whether it happens there or at the first lookup. The steady clock is not
    // moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    const CAppSettings s = Loaded();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("Load with a %zu-byte %s: %.3f s\n", file.size(), c.what, took.count());
    EXPECT_EQ(s.General.WaitTime, 7);
    // The large settings file has no PingHost, which leaves the empty default. In the registry
    // cases the deletion uncovers the settings file's value.
    EXPECT_EQ(s.General.PingHost, c.ini ? "" : "From file");
    EXPECT_EQ(s.Status.TimedOut, "At the end");
    // Far above what it takes here (the figure printed; 0.1-0.2 s), so that a slow machine
    // busy with other tests passes, and still below what a file parsed once per setting
    // costs (2.4-5 s here).
    EXPECT_LT(took.count(), 1.5 * kSanitizerSlowdown);
  }
}

// The lookups themselves: walk order, names, lookup defaults, buffer sizes and the path.
class RecordingProfile : public Profile {
 public:
  // Notes each lookup as one line, such as "General/Height 0 256 /cfg/Uplinker.ini", and answers
  // with the lookup default, as a file without the key would.
  std::string GetString(const std::string& section, const std::string& key, const std::string& def,
                        size_t buffer_size, const std::string& path) const override {
    calls.push_back(section + "/" + key + " " + def + " " + std::to_string(buffer_size) + " " +
                    path);
    return def;
  }
  // Mutable because GetString is const in the interface and still has to record.
  mutable std::vector<std::string> calls;
};

// Opens each key it is asked for but finds no value in it, so the walk goes on to the query under
// both roots. Opens and queries go into one list, which keeps their order relative to each other.
class RecordingRegistry : public Registry {
 public:
  class Key : public RegistryKey {
   public:
    // Points at the registry's own list, so the registry must outlive the keys it hands out.
    explicit Key(std::vector<std::string>* calls) : calls_(calls) {}
    bool Query(const std::string& name, size_t buffer_size, RegType*, std::string*) const override {
      calls_->push_back("  " + name + " " + std::to_string(buffer_size));
      // The type and data are left unset, which is fine because the reader skips a key whose query
      // fails.
      return false;
    }

   private:
    std::vector<std::string>* calls_;
  };

  std::unique_ptr<RegistryKey> Open(RegRoot root, const std::string& subkey) const override {
    calls.push_back((root == RegRoot::kLocalMachine ? "HKLM " : "HKCU ") + subkey);
    return std::make_unique<Key>(&calls);
  }
  mutable std::vector<std::string> calls;
};

TEST(AppSettingsTest, WalksTheSchemaInOrder) {
  const struct {
    const char* section;
    const char* key;
    const char* lookup_default;
    int buffer;
  } schema[] = {
      {"General", "AlwaysOnTop", "TRUE", 256},
      {"General", "Height", "0", 256},
      {"General", "Width", "0", 256},
      {"General", "Left", "0", 256},
      {"General", "Top", "0", 256},
      {"General", "WaitTime", "0", 256},
      {"General", "DisableCancel", "FALSE", 256},
      {"General", "IPAddress", "TRUE", 2048},
      {"General", "ResolveHost", "TRUE", 2048},
      {"General", "PingHost", "TRUE", 2048},
      {"General", "ConnectHost", "TRUE", 2048},
      {"General", "CheckURL", "TRUE", 2048},
      {"General", "Application", "TRUE", 2048},
      {"General", "FailAction", "TRUE", 2048},
      {"General", "ExecApplication", "FALSE", 256},
      {"Status", "CheckingNetwork", "TRUE", 2048},
      {"Status", "CheckingIPAddress", "TRUE", 2048},
      {"Status", "ResolvingHost", "TRUE", 2048},
      {"Status", "PingingHost", "TRUE", 2048},
      {"Status", "ConnectingHost", "TRUE", 2048},
      {"Status", "CheckingURL", "TRUE", 2048},
      {"Status", "InternetConnected", "TRUE", 2048},
      {"Status", "StartingApplication", "TRUE", 2048},
      {"Status", "TimedOut", "TRUE", 2048},
      {"Message", "Title", "TRUE", 2048},
      {"Message", "ErrorURL", "TRUE", 2048},
      {"Message", "Height", "0", 256},
      {"Message", "Width", "0", 256},
      {"Message", "Left", "0", 256},
      {"Message", "Top", "0", 256},
      {"Message", "Timer", "0", 256},
      {"General", "CheckURLStatus", "TRUE", 2048},
      {"General", "ReportFile", "TRUE", 2048},
      {"General", "ShowReasons", "FALSE", 256},
      {"Message", "KeepChecking", "FALSE", 256},
      {"General", "PortalLogin", "FALSE", 256},
      {"General", "PortalWaitTime", "300", 256},
  };
  std::vector<std::string> ini_calls;
  std::vector<std::string> registry_calls;
  for (const auto& row : schema) {
    ini_calls.push_back(std::string(row.section) + "/" + row.key + " " + row.lookup_default + " " +
                        std::to_string(row.buffer) + " /cfg/Uplinker.ini");
    for (const char* root : {"HKLM ", "HKCU "}) {
      registry_calls.push_back(std::string(root) + "Software\\Velmora\\Uplinker\\" + row.section);
      registry_calls.push_back("  "s + row.key + " 1024");
    }
  }
  RecordingProfile ini;
  RecordingRegistry registry;
  CAppSettings s;
  s.m_strIniPath = "/cfg/Uplinker.ini";
  s.Load(ini, registry);
  EXPECT_EQ(ini.calls, ini_calls);
  EXPECT_EQ(registry.calls, registry_calls);
  CAppSettings expected = Defaults();
  expected.m_strIniPath = "/cfg/Uplinker.ini";
  ExpectSameRecord(expected, s);
}

// The layers as Load and the command line record them, and the files each run looked at.
class SettingSourcesTest : public SettingsFilesTest {
 protected:
  const SettingRow& Row(const std::string& section, const std::string& key) {
    for (const SettingRow& row : SettingsSchema()) {
      if (row.section == section && row.key == key) return row;
    }
    ADD_FAILURE() << "no row " << section << "/" << key;
    return *SettingsSchema().begin();
  }

  CAppSettings LoadedWith(const std::vector<std::string>& args, CollectedWarnings* warnings,
                          bool named = false) {
    registry_ = std::make_unique<RegFileRegistry>(dir_.Path(File(RegRoot::kLocalMachine)),
                                                  dir_.Path(File(RegRoot::kCurrentUser)));
    CAppSettings s;
    s.m_strIniPath = ini_;
    s.m_bIniNamed = named;
    s.Load(profile_, *registry_, warnings);
    s.ApplyCommandLine(args, warnings);
    return s;
  }

  std::string Machine() { return dir_.Path(File(RegRoot::kLocalMachine)); }
  std::string User() { return dir_.Path(File(RegRoot::kCurrentUser)); }
};

// Each layer that may hold General/WaitTime, alone and above the ones below it: the last one
// in the reading order names the source; one that holds only another key does not count.
TEST_F(SettingSourcesTest, TheLastLayerHoldingAKeyIsItsSource) {
  enum Layer { kNone = 0, kIni = 1, kMachine = 2, kUser = 4, kArgs = 8, kOtherKeyOnly = 16 };
  const struct {
    int layers;
    SettingSource source;
    int wait_time;
  } cases[] = {
      {kNone, SettingSource::kDefault, 0},
      {kOtherKeyOnly, SettingSource::kDefault, 0},
      {kIni, SettingSource::kSettingsFile, 11},
      {kMachine, SettingSource::kMachineFile, 22},
      {kUser, SettingSource::kUserFile, 33},
      {kArgs, SettingSource::kCommandLine, 44},
      {kIni | kMachine, SettingSource::kMachineFile, 22},
      {kIni | kUser, SettingSource::kUserFile, 33},
      {kMachine | kUser, SettingSource::kUserFile, 33},
      {kIni | kMachine | kUser, SettingSource::kUserFile, 33},
      {kIni | kMachine | kUser | kArgs, SettingSource::kCommandLine, 44},
      {kIni | kArgs, SettingSource::kCommandLine, 44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("layers " + std::to_string(c.layers));
    RemoveAll();
    const std::string other = (c.layers & kOtherKeyOnly) ? "Top=5\n" : "";
    WriteIni("[General]\n" + other + ((c.layers & kIni) ? "WaitTime=11\n" : ""));
    for (RegRoot root : {RegRoot::kLocalMachine, RegRoot::kCurrentUser}) {
      const bool holds = (c.layers & (root == RegRoot::kLocalMachine ? kMachine : kUser)) != 0;
      const std::string value = root == RegRoot::kLocalMachine ? "22" : "33";
      WriteReg(root, RegEncoding::kV5Utf8,
               {{"General", {holds ? "\"WaitTime\"=\"" + value + "\"" : "\"Top\"=\"7\""}}});
    }
    std::vector<std::string> args = {"uplinker"};
    if (c.layers & kArgs) args.push_back("-time:44");
    const CAppSettings s = LoadedWith(args, nullptr);
    const SettingRow& row = Row("General", "WaitTime");
    EXPECT_EQ(s.SourceOf(row), c.source);
    EXPECT_EQ(s.General.WaitTime, c.wait_time);
    const std::string names[] = {"default", ini_, Machine(), User(), "command line"};
    EXPECT_EQ(s.SourceName(s.SourceOf(row)), names[static_cast<int>(c.source)]);
  }
}

// The three files are named whether or not they could be read; only those read say so.
TEST_F(SettingSourcesTest, NamesEachFileAndWhetherItWasRead) {
  RemoveAll();
  dir_.Write(File(RegRoot::kLocalMachine), "not an export file\n");
  WriteReg(RegRoot::kCurrentUser, RegEncoding::kRegedit4, {{"General", {"\"Top\"=\"1\""}}});
  CAppSettings s = LoadedWith({"uplinker"}, nullptr);
  EXPECT_EQ(s.SettingsFile().path, ini_);
  EXPECT_FALSE(s.SettingsFile().read);
  EXPECT_EQ(s.MachineFile().path, Machine());
  EXPECT_FALSE(s.MachineFile().read);
  EXPECT_EQ(s.UserFile().path, User());
  EXPECT_TRUE(s.UserFile().read);
  WriteIni("");
  s = LoadedWith({"uplinker"}, nullptr);
  EXPECT_TRUE(s.SettingsFile().read);
}

// Each mistake gives one warning naming the file and the key, and the value reads as the
// rules have it; a file without mistakes gives none.
TEST_F(SettingSourcesTest, WarnsOncePerMistakeAndReadsAsBefore) {
  const struct {
    const char* ini;
    const char* warning;  // a part of the only warning; null: none
  } cases[] = {
      {"[General]\nWaitTime=5\nFailAction=Reboot\nAlwaysOnTop=false\n", nullptr},
      {"[General]\nWaitTime=TRUE\nTitle=x\n", "unknown key Title in [General]"},
      {"[Genral]\nWaitTime=3\n", "line 1: unknown section [Genral]"},
      {"[General]\nFailActoin=reboot\n", "line 2: unknown key FailActoin in [General]"},
      {"[General]\njust words\n", "line 2: not a key=value line"},
      {"WaitTime=3\n[General]\n", "line 1: WaitTime is outside any section"},
      {"[General]\nWaitTime=2m\n",
       "[General] WaitTime=2m: not a whole number (trailing "
       "text); read as 2"},
      {"[General]\nWaitTime=99999999999\n",
       "WaitTime=99999999999: out of range; read as "
       "2147483647"},
      {"[General]\nWaitTime=soon\n", "WaitTime=soon: not a number; read as 0"},
      {"[General]\nDisableCancel=yes\n",
       "[General] DisableCancel=yes: neither TRUE nor FALSE; "
       "read as FALSE: only TRUE is true"},
      {"[General]\nFailAction=restart\n", "[General] FailAction=restart: unknown FailAction"},
      {"[General]\nTop=1\ntop=2\n", "line 3: [General] top again; only the first is read"},
      {"[Reasons]\nno-carrier=Kein Kabel.\n", nullptr},
      {"[General]\n[Status]\n[general]\nTop=1\n", "line 3: section [general] again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    RemoveAll();
    WriteIni(c.ini);
    CollectedWarnings warnings;
    const CAppSettings s = LoadedWith({"uplinker"}, &warnings);
    ExpectSameRecord(LoadedWith({"uplinker"}, nullptr), s);
    if (!c.warning) {
      EXPECT_EQ(warnings.Lines(), std::vector<std::string>());
      continue;
    }
    ASSERT_EQ(warnings.Lines().size(), 1u) << testing::PrintToString(warnings.Lines());
    EXPECT_EQ(warnings.Lines()[0].rfind(ini_ + ": ", 0), 0u) << warnings.Lines()[0];
    EXPECT_NE(warnings.Lines()[0].find(c.warning), std::string::npos) << warnings.Lines()[0];
  }
  RemoveAll();
  CollectedWarnings warnings;
  LoadedWith({"uplinker"}, &warnings);
  EXPECT_EQ(warnings.Lines(), std::vector<std::string>()) << "a missing default file is no mistake";
}

// The registry files: unknown names and values of the wrong kind, named by the file's path.
TEST_F(SettingSourcesTest, WarnsAboutTheRegistryFiles) {
  RemoveAll();
  WriteReg(RegRoot::kLocalMachine, RegEncoding::kV5Utf8,
           {{"General", {"\"WaitTime\"=\"TRUE\"", "\"FailActoin\"=\"reboot\""}},
            {"Genral", {"\"WaitTime\"=\"3\""}}});
  WriteReg(RegRoot::kCurrentUser, RegEncoding::kRegedit4,
           {{"General", {"\"ExecApplication\"=\"1\""}}});
  CollectedWarnings warnings;
  const CAppSettings s = LoadedWith({"uplinker"}, &warnings);
  EXPECT_EQ(s.General.WaitTime, 0);
  EXPECT_EQ(s.General.ExecApplication, 0);
  const std::vector<std::string> expected = {
      Machine() + ": unknown key failactoin in [general]; not read",
      Machine() + ": unknown section [genral]; its values are not read",
      Machine() + ": [General] WaitTime=TRUE: not a number; read as 0",
      User() +
          ": [General] ExecApplication=1: neither TRUE nor FALSE; read as FALSE: only TRUE "
          "is true",
  };
  EXPECT_EQ(warnings.Lines(), expected);
}

// A file named with -ini: that cannot be read is said; the run goes on with the other layers.
TEST_F(SettingSourcesTest, WarnsAboutANamedFileThatCannotBeRead) {
  RemoveAll();
  for (const bool directory : {false, true}) {
    if (directory) std::filesystem::create_directories(ini_);
    CollectedWarnings warnings;
    const CAppSettings s = LoadedWith({"uplinker"}, &warnings, /*named=*/true);
    const std::string expected = ini_ + ": settings file " +
                                 (directory ? "is a directory" : "does not exist") + "; not read";
    EXPECT_EQ(warnings.Lines(), std::vector<std::string>{expected});
    EXPECT_FALSE(s.SettingsFile().read);
    EXPECT_EQ(s.General.AlwaysOnTop, 1);
  }
}

// A file of garbage gives a screenful, then one line saying how much more there was; the
// other files are counted apart.
TEST_F(SettingSourcesTest, WarningsPerFileAreCapped) {
  RemoveAll();
  std::string junk = "[General]\n";
  for (int i = 0; i < 100; ++i) junk += "junk\n";
  WriteIni(junk);
  WriteReg(RegRoot::kCurrentUser, RegEncoding::kRegedit4, {{"General", {"\"Nope\"=\"1\""}}});
  CollectedWarnings warnings;
  LoadedWith({"uplinker"}, &warnings);
  ASSERT_EQ(warnings.Lines().size(), CappedWarnings::kLimit + 2);
  EXPECT_EQ(warnings.Lines()[CappedWarnings::kLimit - 1],
            ini_ + ": line " + std::to_string(CappedWarnings::kLimit + 1) +
                ": not a key=value line; skipped");
  EXPECT_EQ(warnings.Lines()[CappedWarnings::kLimit],
            User() + ": unknown key nope in [general]; not read");
  EXPECT_EQ(warnings.Lines().back(),
            ini_ + ": " + std::to_string(100 - CappedWarnings::kLimit) + " more warnings left out");
}

}  // namespace
