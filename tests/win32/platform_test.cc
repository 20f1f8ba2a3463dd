// Tests of the Win32 platform layer against the real system services: the profile functions
// on real files, the registry (in keys of the test's own), the program's resources, process
// creation and the privilege step. They need Windows or Wine to run.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/message_box.h"
#include "base/wide-win32.h"
#include "check/icmp_ping.h"
#include "check/launch.h"
#include "check/session_manager.h"
#include "resource.h"
#include "run_log_messages.h"
#include "settings/app_settings.h"
#include "settings/profile.h"
#include "settings/registry-win32.h"
#include "ui/html_dlg.h"
#include "ui/message_window-win32.h"

namespace {

// A private directory under the system's temporary folder, removed with its files.
class TempDir {
 public:
  // The process id keeps concurrent runs apart and the tick count tells directories made at
  // different times in one run apart. GetTempPathA ends its result with a backslash, so the name
  // is appended without a separator.
  TempDir() {
    char base[MAX_PATH] = {};
    GetTempPathA(sizeof base, base);
    path_ = std::string(base) + "uplinker-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount());
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  // RemoveDirectoryA removes only an empty directory, so the recorded files go first. A file that
  // was passed to neither Write nor Expect would keep the directory in place.
  ~TempDir() {
    for (const std::string& file : files_) DeleteFileA(file.c_str());
    RemoveDirectoryA(path_.c_str());
  }
  // A copy would delete the same files and directory a second time, while the other object still
  // uses them.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string full = path_ + "\\" + name;
    // Binary mode keeps each CR LF as given. The temporary stream closes at the end of this
    // statement, so the file is complete before its path is handed out.
    std::ofstream(full, std::ios::binary | std::ios::trunc) << bytes;
    files_.push_back(full);
    return full;
  }
  // A file that something else will create; removed at the end all the same.
  std::string Expect(const std::string& name) {
    // Recording the path before the file exists is harmless: if it never appears, DeleteFileA
    // merely fails. The same holds for a path recorded twice, as report.release is below.
    files_.push_back(path_ + "\\" + name);
    return files_.back();
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// The file's bytes, read without keeping another process from replacing or removing it.
std::string ReadShared(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // An unreadable file looks the same as an empty one, so a caller that polls simply tries again.
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

// Waits up to |ms| for a file that another process writes.
bool WaitForFile(const std::string& path, int ms) {
  // Checks every 50 ms, so 10000 gives up to 200 checks. Only existence is tested, not complete
  // contents; launch_probe makes that enough for its report by renaming a finished file into
  // place.
  for (int waited = 0; waited < ms; waited += 50) {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(50);
  }
  return false;
}

// The file is laid out to show the matching rules: names ignore case, blanks around the key and
// the value are dropped, and quotes stay when they enclose only part of the value.
TEST(Win32ProfileTest, ReadsThroughTheSystemsProfileFunctions) {
  TempDir dir;
  const std::string ini = dir.Write("Site.ini",
                                    "[General]\r\n"
                                    "WaitTime=30\r\n"
                                    "Application=\"C:\\Program Files\\App\\app.exe\" -x\r\n"
                                    "Empty=\r\n"
                                    "[message]\r\n"
                                    "title = Offline \r\n");
  const FileProfile profile;
  EXPECT_EQ(profile.GetString("General", "WaitTime", "0", 256, ini), "30");
  EXPECT_EQ(profile.GetString("GENERAL", "waittime", "0", 256, ini), "30");
  // A key that is present but empty counts as found, so the result is empty and not the default.
  EXPECT_EQ(profile.GetString("General", "Empty", "dflt", 256, ini), "");
  EXPECT_EQ(profile.GetString("Message", "Title", "", 2048, ini), "Offline");
  EXPECT_EQ(profile.GetString("General", "Application", "", 2048, ini),
            "\"C:\\Program Files\\App\\app.exe\" -x");
  // Missing key, section and file give the default.
  EXPECT_EQ(profile.GetString("General", "Nothing", "dflt", 256, ini), "dflt");
  // WaitTime exists, but under General; a key must be found in the section asked for.
  EXPECT_EQ(profile.GetString("Status", "WaitTime", "dflt", 256, ini), "dflt");
  EXPECT_EQ(profile.GetString("General", "WaitTime", "dflt", 256, dir.path() + "\\none.ini"),
            "dflt");
  // Values and defaults alike are cut to the buffer size less one.
  EXPECT_EQ(profile.GetString("General", "WaitTime", "0", 2, ini), "3");
  // A size of 4 leaves room for three characters and the terminator, so abcdef becomes abc. In the
  // same way, size 2 cuts 30 to 3 above.
  EXPECT_EQ(profile.GetString("General", "Nothing", "abcdef", 4, ini), "abc");
}

// Creates each directory of |utf8| below |base| in turn, with the wide functions.
bool MakeDirectories(const std::string& base, const std::vector<std::string>& names,
                     std::string& path) {
  path = base;
  for (const std::string& name : names) {
    path += "\\" + name;
    if (!CreateDirectoryW(WidePath(path).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  return true;
}

TEST(Win32ProfileTest, ReadsAnyPathAndTakesUnmarkedTextAsUtf8OrTheCodePage) {
  TempDir dir;
  // A folder of characters outside the ANSI code page, and one past MAX_PATH below it.
  std::string unicode, long_path;
  ASSERT_TRUE(MakeDirectories(dir.path(), {"\xE6\x97\xA5\xE6\x9C\xAC"}, unicode));
  ASSERT_TRUE(MakeDirectories(unicode, {std::string(120, 'x'), std::string(120, 'y')}, long_path));
  ASSERT_GT(long_path.size(), static_cast<size_t>(MAX_PATH));
  const std::string utf8 = "[Message]\r\nTitle=R\xC3\xA9seau \xE6\x97\xA5\xE6\x9C\xAC\r\n";
  for (const std::string& folder : {unicode, long_path}) {
    const std::string file = folder + "\\Site.ini";
    HANDLE out = CreateFileW(WidePath(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE) << file;
    DWORD wrote = 0;
    WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &wrote, nullptr);
    CloseHandle(out);
    EXPECT_EQ(FileProfile().GetString("Message", "Title", "", 256, file),
              "R\xC3\xA9seau \xE6\x97\xA5\xE6\x9C\xAC")
        << file.size();
    DeleteFileW(WidePath(file).c_str());
  }
  // Not UTF-8: the code page's letter (Wine's and western Windows': 1252).
  const std::string old = dir.Write("Old.ini", "[Message]\r\nTitle=R\xE9seau\r\n");
  EXPECT_EQ(FileProfile().GetString("Message", "Title", "", 256, old), "R\xC3\xA9seau");
  RemoveDirectoryW(WidePath(long_path).c_str());
  RemoveDirectoryW(WidePath(long_path.substr(0, long_path.rfind('\\'))).c_str());
  RemoveDirectoryW(WidePath(unicode).c_str());
}

// The Windows profile functions look for a name without a directory in the Windows directory.
// Finding the value here therefore depends on FileProfile tying the name to the current directory.
TEST(Win32ProfileTest, BareFileNameIsInTheCurrentDirectory) {
  TempDir dir;
  dir.Write("Here.ini", "[General]\r\nWaitTime=7\r\n");
  char previous[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof previous, previous);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
  const std::string value = FileProfile().GetString("General", "WaitTime", "0", 256, "Here.ini");
  // Restored before the check and before dir is destroyed, because Windows does not remove a
  // directory that is still a process's current directory. The value is kept in a variable so that
  // a mismatch cannot skip this step.
  SetCurrentDirectoryA(previous);
  EXPECT_EQ(value, "7");
}

// Keys of the test's own, so that a run never touches the program's real settings.
class Win32RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = "Software\\Velmora\\UplinkerTest-" + std::to_string(GetCurrentProcessId());
  }
  // All tests of one run share the same base key, so anything left here would show up in the next
  // test. A root where the test wrote nothing has no such key; the resulting error is ignored.
  void TearDown() override {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      RegDeleteTreeA(root, base_.c_str());
    }
  }

  // Writes |bytes| of |type| as |name| under |root|\<base>\<section>.
  bool Set(HKEY root, const std::string& section, const std::string& name, DWORD type,
           const std::string& bytes) {
    // RegCreateKeyExA creates missing parent keys and opens a key that already exists, so repeated
    // calls collect values in one section. Writing under HKEY_LOCAL_MACHINE needs administrator
    // rights; a refusal comes back as false.
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, (base_ + "\\" + section).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    // Type and size are stored exactly as passed, with no check that they fit together. That lets
    // a test store a REG_SZ without its terminator.
    const LONG rc =
        RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
  }
  bool SetText(HKEY root, const std::string& section, const std::string& name,
               const std::string& text) {
    // The size of a REG_SZ value includes its terminating zero, so the text 30 is stored as three
    // bytes.
    return Set(root, section, name, REG_SZ, text + std::string(1, '\0'));
  }

  // Path below a root key, without a trailing backslash; set in SetUp, so it is empty in a
  // constructor.
  std::string base_;
  Win32Registry registry_;
};

TEST_F(Win32RegistryTest, OpensForReadingAndQueriesTypesAndSizes) {
  using namespace std::string_literals;
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, "General", "WaitTime", "30"));
  // The s suffix keeps the explicit zero as part of the data; a conversion from a plain literal
  // would stop in front of it.
  ASSERT_TRUE(Set(HKEY_CURRENT_USER, "General", "Expand", REG_EXPAND_SZ, "%TEMP%\\x\0"s));
  ASSERT_TRUE(Set(HKEY_CURRENT_USER, "General", "Number", REG_DWORD, "\x1e\0\0\0"s));
  ASSERT_TRUE(Set(HKEY_CURRENT_USER, "General", "Unended", REG_SZ, "abc"));
  // With the terminator this takes 1024 bytes, exactly the limit given to Query below. The next
  // value takes 1025 and must be refused.
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, "General", "Fits", std::string(1023, 'x')));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, "General", "TooLong", std::string(1024, 'x')));

  EXPECT_EQ(registry_.Open(RegRoot::kCurrentUser, base_ + "\\Missing"), nullptr);
  // General was created under the current user only, so the same path under the other root must
  // not open.
  EXPECT_EQ(registry_.Open(RegRoot::kLocalMachine, base_ + "\\General"), nullptr);
  const std::unique_ptr<RegistryKey> key =
      registry_.Open(RegRoot::kCurrentUser, base_ + "\\General");
  ASSERT_NE(key, nullptr);

  RegType type = RegType::kOther;
  std::string data;
  ASSERT_TRUE(key->Query("waittime", 1024, &type, &data));
  EXPECT_EQ(type, RegType::kSz);
  EXPECT_EQ(data, "30\0"s);
  ASSERT_TRUE(key->Query("Expand", 1024, &type, &data));
  EXPECT_EQ(type, RegType::kExpandSz);
  // The variable reference comes back as stored: Query reports the expandable type but does not
  // expand the text.
  EXPECT_EQ(data, "%TEMP%\\x\0"s);
  ASSERT_TRUE(key->Query("Number", 1024, &type, &data));
  // A number is not an error: the query succeeds, and the type tells the caller that the data is
  // not text.
  EXPECT_EQ(type, RegType::kOther);
  ASSERT_TRUE(key->Query("Fits", 1024, &type, &data));
  EXPECT_EQ(data.size(), 1024u);
  EXPECT_FALSE(key->Query("TooLong", 1024, &type, &data));
  EXPECT_FALSE(key->Query("Nothing", 1024, &type, &data));
  ASSERT_TRUE(key->Query("Unended", 1024, &type, &data));
  // Only the text itself is checked, which leaves open whether a terminator follows data that was
  // stored without one.
  EXPECT_EQ(data.substr(0, 3), "abc");
}

// The program's own keys, mapped onto the test's keys.
class RedirectedRegistry : public Registry {
 public:
  // Keeps a reference to the real registry, which must outlive this object; the base path is taken
  // over by value.
  RedirectedRegistry(const Registry& real, std::string base)
      : real_(real), base_(std::move(base)) {}
  std::unique_ptr<RegistryKey> Open(RegRoot root, const std::string& subkey) const override {
    const std::string prefix = "Software\\Velmora\\Uplinker\\";
    // Anything outside the program's own branch is reported as missing, so a lookup elsewhere
    // can't reach real keys through this class.
    if (subkey.compare(0, prefix.size(), prefix) != 0) return nullptr;
    // For example, Software\Velmora\Uplinker\General opens General below the test's base key,
    // under the same root.
    return real_.Open(root, base_ + "\\" + subkey.substr(prefix.size()));
  }

 private:
  const Registry& real_;
  std::string base_;
};

// Each setting shows one rule of precedence. WaitTime is 10 in the file, 30 for the machine and 20
// for the user, and the user wins; PingHost has no user value, so the machine's replaces the
// file's.
TEST_F(Win32RegistryTest, LayersTheFileTheMachineAndTheUser) {
  TempDir dir;
  CAppSettings settings;
  settings.m_strIniPath = dir.Write("Uplinker.ini",
                                    "[General]\r\nWaitTime=10\r\nPingHost=file.example\r\n"
                                    "[Status]\r\nTimedOut=From the file\r\n");
  ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, "General", "WaitTime", "30"));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, "General", "WaitTime", "20"));
  ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, "General", "PingHost", "machine.example"));
  // Stored as a number, not as text, so the 5 must be passed over and Height is expected to be 0.
  ASSERT_TRUE(Set(HKEY_CURRENT_USER, "General", "Height", REG_DWORD, std::string("\x05\0\0\0", 4)));
  // The word TRUE is not taken as the message itself: the built-in text is expected, even though
  // the file supplies its own.
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, "Status", "TimedOut", "TRUE"));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, "General", "AlwaysOnTop", "false"));

  const FileProfile profile;
  const RedirectedRegistry registry(registry_, base_);
  settings.Load(profile, registry);
  EXPECT_EQ(settings.General.WaitTime, 20);
  EXPECT_EQ(settings.General.PingHost, "machine.example");
  EXPECT_EQ(settings.General.Height, 0);
  EXPECT_EQ(settings.General.AlwaysOnTop, 0);
  EXPECT_EQ(settings.Status.TimedOut, "Timed out: Internet not Connected.");
}

// The resources as each window needs them, read back from this executable.
class ResourcesTest : public ::testing::Test {
 protected:
  std::string Resource(LPCSTR type, int id) {
    // A null module means the running executable. A missing resource yields an empty string, which
    // then fails the comparisons in the tests. Nothing is released, since resource memory stays
    // valid while the module is loaded.
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type);
    if (!found) return std::string();
    HGLOBAL loaded = LoadResource(nullptr, found);
    const char* bytes = static_cast<const char*>(LockResource(loaded));
    return bytes ? std::string(bytes, SizeofResource(nullptr, found)) : std::string();
  }

  // An extended dialog template, read field by field.
  struct Item {
    uint32_t ex_style = 0, style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    uint32_t id = 0;
    std::string cls, title;  // a predefined class as "#" + its ordinal
  };
  // The font members keep their zero defaults when the template's style lacks DS_SETFONT.
  struct Dialog {
    uint16_t signature = 0;
    uint32_t ex_style = 0, style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string caption, typeface;
    int points = 0, weight = 0, italic = 0, charset = 0;
    std::vector<Item> items;
  };

  // A cursor over the template's bytes. It holds a reference, so the string passed in must outlive
  // it.
  class Reader {
   public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    template <typename T>
    T Take() {
      // Fields are packed and may be unaligned, hence memcpy. Past the end the value stays zero
      // while the position still advances, so a truncated template gives zeros instead of a read
      // outside the buffer.
      T value{};
      if (at_ + sizeof value <= bytes_.size())
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
      at_ += sizeof value;
      return value;
    }
    // A name or an ordinal; ASCII names only, which is all the templates hold.
    std::string NameOrOrdinal() {
      // The first word decides the form: 0xFFFF means that an ordinal follows, zero is an empty
      // name, and anything else is the first character of a zero-terminated UTF-16 name. The words
      // FFFF 0080 give "#128".
      const uint16_t first = Take<uint16_t>();
      if (first == 0xFFFF) return "#" + std::to_string(Take<uint16_t>());
      std::string name;
      for (uint16_t c = first; c != 0 && at_ <= bytes_.size(); c = Take<uint16_t>()) {
        name += static_cast<char>(c);
      }
      return name;
    }
    // Rounds the offset up to a multiple of four, for example 27 to 28, and leaves 28 alone.
    // Offsets count from the start of the template.
    void AlignTo4() { at_ = (at_ + 3) & ~size_t{3}; }

   private:
    const std::string& bytes_;
    size_t at_ = 0;
  };

  // The order of the Take calls is the layout of the template, so fields nobody checks must still
  // be read to keep later ones in place.
  Dialog Parse(const std::string& bytes) {
    Reader r(bytes);
    Dialog d;
    r.Take<uint16_t>();  // version
    d.signature = r.Take<uint16_t>();
    r.Take<uint32_t>();  // help id
    d.ex_style = r.Take<uint32_t>();
    d.style = r.Take<uint32_t>();
    const uint16_t count = r.Take<uint16_t>();
    // The comma operator evaluates left to right, which guarantees that x is read before y.
    d.x = r.Take<int16_t>(), d.y = r.Take<int16_t>();
    d.cx = r.Take<int16_t>(), d.cy = r.Take<int16_t>();
    r.NameOrOrdinal();  // menu
    r.NameOrOrdinal();  // class
    d.caption = r.NameOrOrdinal();
    // These fields exist only with DS_SETFONT. Reading them without it would shift every item that
    // follows.
    if (d.style & DS_SETFONT) {
      d.points = r.Take<uint16_t>();
      d.weight = r.Take<uint16_t>();
      d.italic = r.Take<uint8_t>();
      d.charset = r.Take<uint8_t>();
      d.typeface = r.NameOrOrdinal();
    }
    for (int i = 0; i < count; ++i) {
      // Each item starts on a four-byte boundary, while the names before it can end on any even
      // offset.
      r.AlignTo4();
      Item item;
      r.Take<uint32_t>();  // help id
      item.ex_style = r.Take<uint32_t>();
      item.style = r.Take<uint32_t>();
      item.x = r.Take<int16_t>(), item.y = r.Take<int16_t>();
      item.cx = r.Take<int16_t>(), item.cy = r.Take<int16_t>();
      item.id = r.Take<uint32_t>();
      item.cls = r.NameOrOrdinal();
      item.title = r.NameOrOrdinal();
      // Creation data of this many bytes may follow an item; it is skipped so that the next item
      // is found.
      const uint16_t extra = r.Take<uint16_t>();
      for (uint16_t k = 0; k < extra; ++k) r.Take<uint8_t>();
      d.items.push_back(item);
    }
    return d;
  }
};

TEST_F(ResourcesTest, BuiltInPageIsTheExact221Bytes) {
  const std::string page = Resource(MAKEINTRESOURCEA(23), IDR_HTML_LOADING);
  EXPECT_EQ(page.size(), 221u);
  // The explicit length makes this a comparison of all bytes, so the compiled-in copy and the
  // resource must stay identical.
  EXPECT_EQ(page, std::string(kLoadingPage, kLoadingPageSize));
}

TEST_F(ResourcesTest, ProgressTemplateIsATitlelessBoxWithStatusLineAndCancel) {
  const Dialog d = Parse(Resource(RT_DIALOG, IDD_PROGRESS));
  // This word marks an extended template. Without it the layout Parse assumes would not apply, and
  // the values below would mean nothing.
  EXPECT_EQ(d.signature, 0xFFFF);
  EXPECT_EQ(d.style, static_cast<uint32_t>(WS_POPUP | WS_VISIBLE | WS_BORDER | WS_SYSMENU |
                                           DS_CENTER | DS_SETFONT | DS_FIXEDSYS));
  EXPECT_EQ(d.ex_style, static_cast<uint32_t>(WS_EX_APPWINDOW));
  EXPECT_EQ(std::vector<int>({d.x, d.y, d.cx, d.cy}), std::vector<int>({0, 0, 250, 48}));
  EXPECT_EQ(d.caption, "");
  EXPECT_EQ(d.typeface, "MS Shell Dlg");
  EXPECT_EQ(std::vector<int>({d.points, d.weight, d.italic, d.charset}),
            std::vector<int>({8, 0, 0, 1}));
  // An assertion that stops the test, because the items are indexed next. Their order in the
  // template is part of what is checked.
  ASSERT_EQ(d.items.size(), 2u);

  const Item& cancel = d.items[0];
  EXPECT_EQ(cancel.id, static_cast<uint32_t>(IDCANCEL));
  EXPECT_EQ(cancel.cls, "#128");  // button
  EXPECT_EQ(cancel.title, "Cancel");
  EXPECT_EQ(cancel.style,
            static_cast<uint32_t>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON));
  EXPECT_EQ(std::vector<int>({cancel.x, cancel.y, cancel.cx, cancel.cy}),
            std::vector<int>({99, 25, 50, 16}));

  const Item& status = d.items[1];
  EXPECT_EQ(status.id, 1000u);
  EXPECT_EQ(status.cls, "#130");  // static
  EXPECT_EQ(status.title, "Status");
  EXPECT_EQ(status.style, static_cast<uint32_t>(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_GROUP |
                                                SS_CENTER | SS_CENTERIMAGE | SS_ENDELLIPSIS));
  // In dialog units: a margin of 7, a width of 236 and another 7 fill the dialog's 250.
  EXPECT_EQ(std::vector<int>({status.x, status.y, status.cx, status.cy}),
            std::vector<int>({7, 7, 236, 14}));
}

TEST_F(ResourcesTest, MessageTemplateIsAnEmptyCaptionedBox) {
  const Dialog d = Parse(Resource(RT_DIALOG, IDD_MESSAGE));
  EXPECT_EQ(d.signature, 0xFFFF);
  // Unlike the progress template this one has no WS_VISIBLE, so creating the dialog does not by
  // itself show it.
  EXPECT_EQ(d.style, static_cast<uint32_t>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                           DS_SETFONT | DS_FIXEDSYS));
  EXPECT_EQ(d.ex_style, 0u);
  EXPECT_EQ(std::vector<int>({d.x, d.y, d.cx, d.cy}), std::vector<int>({0, 0, 333, 177}));
  EXPECT_EQ(d.caption, "Dialog");
  EXPECT_EQ(d.typeface, "MS Shell Dlg");
  EXPECT_EQ(std::vector<int>({d.points, d.weight, d.italic, d.charset}),
            std::vector<int>({8, 400, 0, 1}));
  EXPECT_TRUE(d.items.empty());
}

TEST_F(ResourcesTest, IconStringAndManifest) {
  // The icon group: a header of three words, then 14 bytes per image; the byte count of
  // each image is at offset 8 of its entry.
  const std::string group = Resource(RT_GROUP_ICON, IDR_APPICON);
  ASSERT_GE(group.size(), 6u + 4 * 14);
  uint16_t count;
  std::memcpy(&count, group.data() + 4, 2);
  ASSERT_EQ(count, 4);
  std::vector<std::pair<int, uint32_t>> images;
  for (int i = 0; i < count; ++i) {
    const char* entry = group.data() + 6 + 14 * i;
    uint32_t bytes;
    std::memcpy(&bytes, entry + 8, 4);
    // A width of 0 is 256.
    const int width = static_cast<unsigned char>(entry[0]);
    images.emplace_back(width == 0 ? 256 : width, bytes);
  }
  // 16 and 32 with a palette and a mask, 48 and 256 as PNG.
  EXPECT_EQ(images, (std::vector<std::pair<int, uint32_t>>{
                        {16, 1384}, {32, 2216}, {48, 1677}, {256, 7154}}));

  char text[256] = {};
  ASSERT_GT(LoadStringA(GetModuleHandleA(nullptr), IDS_SOCKETS_FAILED, text, sizeof text), 0);
  EXPECT_STREQ(text, "Windows sockets initialization failed.");

  const std::string manifest = Resource(RT_MANIFEST, 1);
  EXPECT_NE(manifest.find("xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\""),
            std::string::npos);
  EXPECT_EQ(manifest.find("dependency"), std::string::npos);
}

TEST_F(ResourcesTest, MessageTableGivesEachEventItsLine) {
  // What the Event Viewer does with an event of the program's source: the message of its id,
  // with the event's one string inserted.
  const std::wstring line = Wide("ended with 201: timed out at R\xC3\xA9seau");
  for (DWORD id : {MSG_RUN_INFORMATION, MSG_RUN_WARNING, MSG_RUN_ERROR}) {
    const DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(line.c_str())};
    wchar_t text[512] = {};
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                       GetModuleHandleW(nullptr), id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                       text, 512, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(args)));
    ASSERT_GT(length, 0u) << id << ": error " << GetLastError();
    EXPECT_EQ(std::wstring(text, length), line + L"\r\n") << id;
  }
}

TEST(Win32LauncherTest, HandsTheWholeCommandLineToTheNewProcess) {
  TempDir dir;
  // Registered up front because the child process creates this file, not the test.
  const std::string out = dir.Expect("out.txt");
  const std::unique_ptr<Launcher> launcher = NewSystemLauncher();
  // The command interpreter runs the rest of its command line as it was given.
  ASSERT_TRUE(launcher->StartCommandLine("cmd.exe /c echo started> \"" + out + "\""));
  ASSERT_TRUE(WaitForFile(out, 10000));

  // A program that can't be started and an empty command must be reported as failures to the
  // caller.
  EXPECT_FALSE(launcher->StartCommandLine("C:\\no\\such\\program.exe --flag"));
  EXPECT_FALSE(launcher->StartCommandLine(""));
  EXPECT_FALSE(launcher->Start({}));
}

// The argument vector, quoted into one command line, reaches the new program's runtime
// unchanged: launch_probe.exe (built beside this program) reports what it got.
TEST(Win32LauncherTest, QuotesAnArgumentVectorSoThatTheRuntimeSplitsItBack) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self - 1);
  std::string probe = self;
  // Keeps everything up to and including the last backslash, then puts the probe's name in place
  // of this program's.
  probe = probe.substr(0, probe.find_last_of('\\') + 1) + "launch_probe.exe";
  if (GetFileAttributesA(probe.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no " << probe;
  }
  TempDir dir;
  const std::string report = dir.Expect("report");
  dir.Expect("report.release");
  // The child inherits the environment at creation, so the variable is set before Start. It is
  // cleared right after, ahead of the assertion, so that later children don't inherit it.
  SetEnvironmentVariableA("LAUNCH_PROBE_REPORT", report.c_str());
  // Covers the hard cases: an empty argument, blanks, quotes and a trailing backslash. In a\\"b
  // the two backslashes stand before a quote, so the command line needs five there: each one
  // doubled, plus one to escape the quote.
  const std::vector<std::string> argv = {probe,        "plain",     "two words", "",
                                         "say \"hi\"", "C:\\dir\\", "a\\\\\"b",  "tab\there"};
  const bool started = NewSystemLauncher()->Start(argv);
  SetEnvironmentVariableA("LAUNCH_PROBE_REPORT", nullptr);
  ASSERT_TRUE(started);
  ASSERT_TRUE(WaitForFile(report, 10000));
  // Lets the probe go on; it looks for this file every 100 ms. Its second report repeats the first
  // and adds a line, so reading either version below gives the same arguments.
  dir.Write("report.release", "");
  std::vector<std::string> got;
  std::istringstream in(ReadShared(report));
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 5, "argv ") != 0) continue;
    std::string text;
    const std::string hex = line.substr(5);
    // Two digits make one byte, so 7461 becomes "ta". A lone "-" is the probe's form of an empty
    // argument and leaves the text empty.
    for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) {
      text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    got.push_back(text);
  }
  // The first argument is the program name and is left out on both sides. With nothing received,
  // the offset of 0 keeps the iterator from passing the end.
  EXPECT_EQ(std::vector<std::string>(got.begin() + (got.empty() ? 0 : 1), got.end()),
            std::vector<std::string>(argv.begin() + 1, argv.end()));
  // Let the probe finish before its directory goes; read so that its rename can replace
  // the file meanwhile.
  for (int waited = 0; waited < 10000 && ReadShared(report).find("released") == std::string::npos;
       waited += 50) {
    // The search can't match too early, because the other text in the report is hex and so never
    // spells this word.
    Sleep(50);
  }
}

TEST(Win32SessionManagerTest, PrivilegeStepEnablesTheShutdownPrivilegeAndAnswersFromTheLoop) {
  // Asks nothing of the session: only the process's own token changes.
  const std::unique_ptr<SessionManager> sessions = NewSystemSessionManager();
  ASSERT_TRUE(sessions);
  int answers = 0;
  bool reached = false;
  std::string answer;
  sessions->QueryPermission(PowerAction::kReboot, [&](bool r, std::string a) {
    ++answers;
    reached = r;
    answer = std::move(a);
  });
  EXPECT_EQ(answers, 0);
  MSG message;
  for (int waited = 0; answers == 0 && waited < 5000; waited += 10) {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    if (answers == 0) Sleep(10);
  }
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(reached);
  EXPECT_EQ(answer, "yes");

  // Destroyed with an answer still out: it never comes.
  std::unique_ptr<SessionManager> going = NewSystemSessionManager();
  ASSERT_TRUE(going);
  going->QueryPermission(PowerAction::kPowerOff, [&](bool, std::string) { ++answers; });
  going.reset();
  for (int i = 0; i < 10; ++i) {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    Sleep(10);
  }
  EXPECT_EQ(answers, 1);
}

// Stores each box as one string. The prefixes show which method was called, so a test can tell an
// unowned box from an owned one.
struct RecordingBoxes : MessageBoxes {
  std::vector<std::string> shown;
  void Alert(const std::string& text) override { shown.push_back("alert:" + text); }
  void Show(const std::string& text, const std::string& caption) override {
    shown.push_back(caption + text);
  }
  void ShowUnowned(const std::string& text, const std::string& caption) override {
    shown.push_back("unowned:" + caption + text);
  }
};

TEST(Win32IcmpPingTest, LoadsTheLibraryQuietlyAndFailsWithoutTraffic) {
  RecordingBoxes boxes;
  {
    CIcmpPing ping(boxes);
    EXPECT_FALSE(ping.Ping(nullptr));
    // The .invalid domain is reserved and never resolves, so the call fails before there is an
    // address to send to.
    EXPECT_FALSE(ping.Ping("no-such-host.invalid"));
  }
  // Checked after the inner block, so a box shown while the ping object is destroyed would be
  // caught too.
  EXPECT_TRUE(boxes.shown.empty());
}

// The window a thread timer's callback clicks Retry on, from inside the window's own loop.
MessageWindowWin32* g_clicked_window = nullptr;
int g_retries_inside_the_click = -1;
int g_retries = 0;

void CALLBACK ClickRetry(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  g_clicked_window->OnElementClicked("ButtonRetry");
  g_retries_inside_the_click = g_retries;
}

TEST(Win32MessageWindowTest, RetryReachesTheProgramFromTheLoopAndTheProgramCanCloseIt) {
  CAppSettings settings;
  settings.Message.ErrorURL = "about:blank";
  settings.Message.Title = "Retry test";
  // A minute of countdown: the window may end only because the program closes it.
  settings.Message.Timer = 60;
  g_retries = 0;
  MessageWindowWin32 window(GetModuleHandleW(nullptr), settings, "{\"state\": \"timed-out\"}",
                            [&window] {
                              // The page stays through a Retry: it is still running here.
                              window.UpdateReport("{\"state\": \"timed-out\", \"tick\": 5}");
                              if (++g_retries == 1) window.Close();
                            });
  g_clicked_window = &window;
  ASSERT_NE(SetTimer(nullptr, 0, 10, &ClickRetry), 0u);
  const DWORD started = GetTickCount();
  window.DoModal(nullptr);
  EXPECT_EQ(g_retries, 1);
  // Not inside the click: the page's own event has been dispatched first.
  EXPECT_EQ(g_retries_inside_the_click, 0);
  EXPECT_LT(GetTickCount() - started, 30000u);
  g_clicked_window = nullptr;
}

TEST(Win32TitleTest, IsTheProgramFileNameWithoutDirectoryAndExtension) {
  EXPECT_EQ(ApplicationTitle("C:\\Tools\\netwait.exe"), "netwait");
  // The only dot belongs to the directory, so it must not be taken for the start of an extension.
  EXPECT_EQ(ApplicationTitle("C:\\Tools.d\\Uplinker"), "Uplinker");
  EXPECT_EQ(ApplicationTitle("Uplinker.exe"), "Uplinker");
}

}  // namespace
