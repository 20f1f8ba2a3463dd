// The layered settings reader over a fuzzed settings file and two fuzzed registry files.
// Input: one byte of options, then the three files, each as a length-prefixed piece. The
// options can put a valid header and key line in front of either registry file, so that the
// mutator spends its time on values rather than on finding the header.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "fuzz/fuzz_util.h"
#include "settings/app_settings.h"
#include "settings/profile.h"
#include "settings/registry.h"

namespace {

class TextProfile : public Profile {
 public:
  explicit TextProfile(std::string text) : text_(std::move(text)) {}
  std::string GetString(const std::string& section, const std::string& key, const std::string& def,
                        size_t buffer_size, const std::string&) const override {
    std::string value;
    if (!FindProfileValue(text_, section, key, &value)) value = def;
    return CutUtf8(value, buffer_size - 1);
  }

 private:
  std::string text_;
};

// Each registry file parsed once per input: the settings walk opens a key for every setting,
// and the export reader itself has a target of its own. Keys answer as the reader's do.
class ParsedKey : public RegistryKey {
 public:
  explicit ParsedKey(const std::map<std::string, RegValue>& values) : values_(values) {}
  bool Query(const std::string& name, size_t buffer_size, RegType* type,
             std::string* data) const override {
    std::string lower = name;
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    const auto it = values_.find(lower);
    if (it == values_.end() || it->second.data.size() > buffer_size) return false;
    *type = it->second.type;
    *data = it->second.data;
    return true;
  }

 private:
  const std::map<std::string, RegValue>& values_;
};

class ParsedRegistry : public Registry {
 public:
  ParsedRegistry(const std::string& machine, const std::string& user) {
    ParseRegFile(machine, &machine_);
    ParseRegFile(user, &user_);
  }
  std::unique_ptr<RegistryKey> Open(RegRoot root, const std::string& subkey) const override {
    const bool machine = root == RegRoot::kLocalMachine;
    std::string path = machine ? "hkey_local_machine\\" : "hkey_current_user\\";
    for (char c : subkey) path.push_back(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const RegKeys& keys = machine ? machine_ : user_;
    const auto it = keys.find(path);
    if (it == keys.end()) return nullptr;
    return std::make_unique<ParsedKey>(it->second);
  }

 private:
  RegKeys machine_;
  RegKeys user_;
};

std::string KeyLines(uint8_t options, const char* hive) {
  static const char* const kSections[] = {"General", "Status", "Message", "General"};
  static const char* const kHeaders[] = {"REGEDIT4", "Windows Registry Editor Version 5.00"};
  return std::string(kHeaders[options & 1]) + "\r\n\r\n[" + hive +
         "\\Software\\Velmora\\Uplinker\\" + kSections[(options >> 1) & 3] + "]\r\n";
}

bool IsWordNoCase(const std::string& text, const char* word) {
  if (text.size() != std::strlen(word)) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? text[i] - 'a' + 'A' : text[i];
    if (c != word[i]) return false;
  }
  return true;
}

void CheckText(const std::string& text) {
  // No layer can hand out the two words, a zero byte, or more than the file's buffer holds.
  FUZZ_CHECK(!IsWordNoCase(text, "TRUE") && !IsWordNoCase(text, "FALSE"));
  FUZZ_CHECK(text.find('\0') == std::string::npos);
  FUZZ_CHECK(text.size() <= 2047);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input(data, size);
  const uint8_t options = input.Byte();
  const std::string ini = input.Sized();
  std::string machine = input.Sized();
  std::string user = input.Rest();
  if (options & 0x10) machine = KeyLines(options, "HKEY_LOCAL_MACHINE") + machine;
  if (options & 0x20) user = KeyLines(options >> 2, "HKEY_CURRENT_USER") + user;

  const TextProfile profile(ini);
  const ParsedRegistry registry(machine, user);
  CAppSettings settings;
  settings.m_strIniPath = "Uplinker.ini";
  settings.Load(profile, registry);

  // Every setting of the schema, so that one added to it is checked without being named here.
  for (const SettingRow& row : SettingsSchema()) {
    switch (row.type) {
      case SettingType::kBool:
        FUZZ_CHECK(row.number(settings) == 0 || row.number(settings) == 1);
        break;
      case SettingType::kString:
        CheckText(row.text(settings));
        break;
      case SettingType::kInt:
        break;  // any number is one the sources may give
    }
  }
  return 0;
}
