// The settings record: one instance per process, filled once from the settings file and the
// two registry keys, then only read (the command-line overrides aside).
#ifndef UPLINKER_SETTINGS_APP_SETTINGS_H_
#define UPLINKER_SETTINGS_APP_SETTINGS_H_

#include <map>
#include <string>
#include <vector>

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
  std::string ConnectHost;     // host:port that must accept a TCP connection
  std::string CheckURL;        // http(s) URL whose GET must end with a 2xx status
  std::string CheckURLStatus;  // the statuses CheckURL must end with ("204"); empty: any 2xx
  std::string ReportFile;      // the JSON report's path; empty: none
  int ShowReasons = 0;         // boolean: the status line adds the failing check's reason
  int PortalLogin = 0;         // boolean: a web login met by CheckURL opens a portal window
  int PortalWaitTime = 300;    // the seconds an open portal window holds the time-out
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
  int KeepChecking = 0;  // boolean: the pending stages go on being tried while the page shows
};

struct SettingRow;
class SettingsWarnings;

// The layer that gave a setting its value: the last one, in reading order, that holds it.
enum class SettingSource { kDefault, kSettingsFile, kMachineFile, kUserFile, kCommandLine };

// A file (or, on Windows, a registry key) that Load looked at, and whether it gave anything to
// read: it exists, can be read and, for a registry export file, is one.
struct SettingsFileRecord {
  std::string path;
  bool read = false;
};

class CAppSettings {
 public:
  // The settings file's path; empty until the start-up settles it.
  std::string m_strIniPath;
  GeneralSettings General;
  StatusSettings Status;
  MessageSettings Message;
  // The [Reasons] section: a text for each key it holds (in small letters), from the last
  // layer that holds it; a layer's TRUE takes the key back to its default (no entry), FALSE
  // makes it empty. Its keys are the reason codes, which the check layer knows.
  std::map<std::string, std::string> Reasons;

  // True when the command line named the settings file (-ini:), so that a missing one is worth
  // a warning; the file beside the program or below /etc may well not exist.
  bool m_bIniNamed = false;

  // Fills every field from |ini| (at m_strIniPath) and |registry|, walking the schema, and
  // records which layer gave each value and which files were read. Cannot fail: whatever a
  // source does not supply keeps the schema default. With |warnings|, also says what in the
  // sources the reading rules pass over: a named file that cannot be read, names the schema
  // does not know, lines that are no key=value, numbers with trailing text or out of range,
  // booleans that are neither TRUE nor FALSE, an unknown FailAction.
  void Load(const Profile& ini, const Registry& registry, SettingsWarnings* warnings = nullptr);

  // The command line's overrides (settings/command_line.h), recorded as the layer that gave
  // the values it sets; with |warnings|, says which arguments are no option at all. Giving it
  // again with the same |args| changes nothing.
  void ApplyCommandLine(const std::vector<std::string>& args, SettingsWarnings* warnings = nullptr);

  // Which layer gave |row| (a row of SettingsSchema()) its value; kDefault before Load.
  SettingSource SourceOf(const SettingRow& row) const;
  // The three files Load looked at, in reading order. Empty paths before Load.
  const SettingsFileRecord& SettingsFile() const { return files_[0]; }
  const SettingsFileRecord& MachineFile() const { return files_[1]; }
  const SettingsFileRecord& UserFile() const { return files_[2]; }
  // A source as people read it: the file's path, "command line" or "default".
  std::string SourceName(SettingSource source) const;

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
  // Fills Reasons from the settings file's text (when |have_text|) and the registry.
  void LoadFreeSection(const std::string& ini_text, bool have_text, const Registry& registry);

  const Profile* ini_ = nullptr;
  const Registry* registry_ = nullptr;
  SettingsFileRecord files_[3];
  std::vector<SettingSource> sources_;  // one per schema row, once loaded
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

// The sections whose keys the layers above define rather than the schema: [Reasons], keyed
// by the reason codes (check/reasons.h). Read key by key with ReadString; a key in them is
// never "unknown" to the warnings.
bool IsFreeSection(const std::string& name);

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
