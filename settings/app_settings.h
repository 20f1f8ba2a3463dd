// The settings record: one instance per process, filled once from the settings file and the
// two registry keys, then only read (the command-line overrides aside).
#ifndef UPLINKER_SETTINGS_APP_SETTINGS_H_
#define UPLINKER_SETTINGS_APP_SETTINGS_H_

#include <string>

#include "settings/profile.h"
#include "settings/registry.h"

struct GeneralSettings {
  int AlwaysOnTop = 0;  // boolean
  int WaitTime = 0;
  int Height = 0;
  int Width = 0;
  int Left = 0;
  int Top = 0;
  int DisableCancel = 0;  // boolean
  std::string IPAddress;
  std::string ResolveHost;
  std::string PingHost;
  std::string ConnectHost;  // host:port that must accept a TCP connection
  std::string CheckURL;     // http(s) URL whose GET must end with a 2xx status
  std::string Application;
  std::string FailAction;
  int ExecApplication = 0;  // boolean
};

struct StatusSettings {
  std::string CheckingNetwork;
  std::string CheckingIPAddress;
  std::string ResolvingHost;
  std::string PingingHost;
  std::string ConnectingHost;
  std::string CheckingURL;
  std::string InternetConnected;
  std::string StartingApplication;
  std::string TimedOut;
};

struct MessageSettings {
  std::string Title;
  std::string ErrorURL;
  int Height = 0;
  int Width = 0;
  int Left = 0;
  int Top = 0;
  int Timer = 0;
};

class CAppSettings {
 public:
  // The settings file's path; empty until the start-up settles it.
  std::string m_strIniPath;
  GeneralSettings General;
  StatusSettings Status;
  MessageSettings Message;

  // Fills every field from |ini| (at m_strIniPath) and |registry|, walking the schema.
  // Cannot fail: whatever a source does not supply keeps the schema default.
  void Load(const Profile& ini, const Registry& registry);

  // One setting through all layers: the file, then the machine-wide, then the per-user key.
  void ReadInt(const std::string& section, const std::string& key, int def, int& dest) const;
  void ReadBool(const std::string& section, const std::string& key, int def, int& dest) const;
  void ReadString(const std::string& section, const std::string& key, const std::string& def,
                  std::string& dest) const;

  // The layers one by one.
  int ReadIniInt(const std::string& section, const std::string& key, int def) const;
  int ReadIniBool(const std::string& section, const std::string& key, int def) const;
  std::string ReadIniString(const std::string& section, const std::string& key,
                            const std::string& def) const;
  void ReadRegistryInt(const std::string& section, const std::string& key, int& dest) const;
  void ReadRegistryBool(const std::string& section, const std::string& key, int& dest) const;
  void ReadRegistryString(const std::string& section, const std::string& key,
                          const std::string& def, std::string& dest) const;

 private:
  const Profile* ini_ = nullptr;
  const Registry* registry_ = nullptr;
};

// How a setting's text is taken.
enum class SettingType { kInt, kBool, kString };

// One row of the schema that Load walks: where a setting lives, its default, and the field
// it fills (|number| for kInt and kBool, |text| for kString).
struct SettingRow {
  const char* section;
  const char* key;
  SettingType type;
  int number_default;
  const char* text_default;
  int& (*number)(CAppSettings&);
  std::string& (*text)(CAppSettings&);
};

struct SettingRows {
  const SettingRow* first;
  const SettingRow* last;
  const SettingRow* begin() const { return first; }
  const SettingRow* end() const { return last; }
};

// The schema in the order of the walk. What must reach every setting (comparing records,
// checking what a walk gives) walks it too, so that a setting added to it is covered there
// without being named again.
SettingRows SettingsSchema();

#endif  // UPLINKER_SETTINGS_APP_SETTINGS_H_
