#include "settings/app_settings.h"

#include <cstring>
#include <iterator>

#include "base/ascii.h"
#include "settings/decimal.h"

namespace {

constexpr size_t kIniNumberBuffer = 256;
constexpr size_t kIniStringBuffer = 2048;
constexpr size_t kRegistryBuffer = 1024;
constexpr char kSubkeyPrefix[] = "Software\\Velmora\\Uplinker\\";

#define NUMBER(section, key, type, def, field)                                                 \
  {                                                                                            \
    section, key, type, def, nullptr, [](CAppSettings& s) -> int& { return s.field; }, nullptr \
  }
#define TEXT(section, key, def, field)                          \
  {                                                             \
    section, key, SettingType::kString, 0, def, nullptr,        \
        [](CAppSettings& s) -> std::string& { return s.field; } \
  }

// The schema in the order of the walk.
const SettingRow kSchema[] = {
    NUMBER("General", "AlwaysOnTop", SettingType::kBool, 1, General.AlwaysOnTop),
    NUMBER("General", "Height", SettingType::kInt, 0, General.Height),
    NUMBER("General", "Width", SettingType::kInt, 0, General.Width),
    NUMBER("General", "Left", SettingType::kInt, 0, General.Left),
    NUMBER("General", "Top", SettingType::kInt, 0, General.Top),
    NUMBER("General", "WaitTime", SettingType::kInt, 0, General.WaitTime),
    NUMBER("General", "DisableCancel", SettingType::kBool, 0, General.DisableCancel),
    TEXT("General", "IPAddress", "", General.IPAddress),
    TEXT("General", "ResolveHost", "", General.ResolveHost),
    TEXT("General", "PingHost", "", General.PingHost),
    TEXT("General", "ConnectHost", "", General.ConnectHost),
    TEXT("General", "CheckURL", "", General.CheckURL),
    TEXT("General", "Application", "", General.Application),
    TEXT("General", "FailAction", "", General.FailAction),
    NUMBER("General", "ExecApplication", SettingType::kBool, 0, General.ExecApplication),
    TEXT("Status", "CheckingNetwork", "Checking for Internet Conneciton...",
         Status.CheckingNetwork),
    TEXT("Status", "CheckingIPAddress", "Checking IP address...", Status.CheckingIPAddress),
    TEXT("Status", "ResolvingHost", "Resolving Host...", Status.ResolvingHost),
    TEXT("Status", "PingingHost", "Pinging Host...", Status.PingingHost),
    TEXT("Status", "ConnectingHost", "Connecting to Host...", Status.ConnectingHost),
    TEXT("Status", "CheckingURL", "Checking URL...", Status.CheckingURL),
    TEXT("Status", "InternetConnected", "Internet Connected.", Status.InternetConnected),
    TEXT("Status", "StartingApplication", "Starting Application...", Status.StartingApplication),
    TEXT("Status", "TimedOut", "Timed out: Internet not Connected.", Status.TimedOut),
    TEXT("Message", "Title", "", Message.Title),
    TEXT("Message", "ErrorURL", "", Message.ErrorURL),
    NUMBER("Message", "Height", SettingType::kInt, 0, Message.Height),
    NUMBER("Message", "Width", SettingType::kInt, 0, Message.Width),
    NUMBER("Message", "Left", SettingType::kInt, 0, Message.Left),
    NUMBER("Message", "Top", SettingType::kInt, 0, Message.Top),
    NUMBER("Message", "Timer", SettingType::kInt, 0, Message.Timer),
};

#undef NUMBER
#undef TEXT

// The whole text is the word, in any mix of ASCII capitals and small letters.
bool IsWord(const std::string& text, const char* word) {
  return AsciiLower(text) == AsciiLower(word);
}

// Each root's value of section/key as text: calls |store| once for the machine-wide and once
// for the per-user key, when that key holds a usable text value.
template <typename Store>
void ForEachRegistryText(const Registry& registry, const std::string& section,
                         const std::string& key, Store store) {
  for (RegRoot root : {RegRoot::kLocalMachine, RegRoot::kCurrentUser}) {
    const std::unique_ptr<RegistryKey> opened = registry.Open(root, kSubkeyPrefix + section);
    if (!opened) continue;
    RegType type = RegType::kOther;
    std::string data;
    if (!opened->Query(key, kRegistryBuffer, &type, &data)) continue;
    if (type != RegType::kSz && type != RegType::kExpandSz) continue;
    // Text must carry its terminating zero; a reader of the zero-terminated buffer sees it
    // only up to the first zero byte.
    if (!data.empty() && data.back() != '\0') continue;
    const size_t nul = data.find('\0');
    store(nul == std::string::npos ? data : data.substr(0, nul));
  }
}

}  // namespace

SettingRows SettingsSchema() {
  return {std::begin(kSchema), std::end(kSchema)};
}

void CAppSettings::Load(const Profile& ini, const Registry& registry) {
  ini_ = &ini;
  registry_ = &registry;
  for (const SettingRow& row : kSchema) {
    switch (row.type) {
      case SettingType::kInt:
        ReadInt(row.section, row.key, row.number_default, row.number(*this));
        break;
      case SettingType::kBool:
        ReadBool(row.section, row.key, row.number_default, row.number(*this));
        break;
      case SettingType::kString:
        ReadString(row.section, row.key, row.text_default, row.text(*this));
        break;
    }
  }
}

void CAppSettings::ReadInt(const std::string& section, const std::string& key, int def,
                           int& dest) const {
  dest = ReadIniInt(section, key, def);
  ReadRegistryInt(section, key, dest);
}

void CAppSettings::ReadBool(const std::string& section, const std::string& key, int def,
                            int& dest) const {
  dest = ReadIniBool(section, key, def);
  ReadRegistryBool(section, key, dest);
}

void CAppSettings::ReadString(const std::string& section, const std::string& key,
                              const std::string& def, std::string& dest) const {
  dest = ReadIniString(section, key, def);
  ReadRegistryString(section, key, def, dest);
}

int CAppSettings::ReadIniInt(const std::string& section, const std::string& key, int def) const {
  const std::string text =
      ini_->GetString(section, key, IntToDecimal(def), kIniNumberBuffer, m_strIniPath);
  if (IsWord(text, "TRUE")) return def;
  if (IsWord(text, "FALSE")) return 0;
  return DecimalToInt(text);
}

int CAppSettings::ReadIniBool(const std::string& section, const std::string& key, int def) const {
  const std::string text =
      ini_->GetString(section, key, def ? "TRUE" : "FALSE", kIniNumberBuffer, m_strIniPath);
  return IsWord(text, "TRUE") ? 1 : 0;
}

std::string CAppSettings::ReadIniString(const std::string& section, const std::string& key,
                                        const std::string& def) const {
  std::string text = ini_->GetString(section, key, "TRUE", kIniStringBuffer, m_strIniPath);
  if (IsWord(text, "TRUE")) return def;
  if (IsWord(text, "FALSE")) return std::string();
  return text;
}

void CAppSettings::ReadRegistryInt(const std::string& section, const std::string& key,
                                   int& dest) const {
  ForEachRegistryText(*registry_, section, key,
                      [&dest](const std::string& text) { dest = DecimalToInt(text); });
}

void CAppSettings::ReadRegistryBool(const std::string& section, const std::string& key,
                                    int& dest) const {
  ForEachRegistryText(*registry_, section, key,
                      [&dest](const std::string& text) { dest = IsWord(text, "TRUE") ? 1 : 0; });
}

void CAppSettings::ReadRegistryString(const std::string& section, const std::string& key,
                                      const std::string& def, std::string& dest) const {
  ForEachRegistryText(*registry_, section, key, [&](const std::string& text) {
    if (IsWord(text, "TRUE")) {
      dest = def;
    } else if (IsWord(text, "FALSE")) {
      dest.clear();
    } else {
      dest = text;
    }
  });
}
