// The registry overrides: the machine-wide and the per-user key.
#ifndef UPLINKER_SETTINGS_REGISTRY_H_
#define UPLINKER_SETTINGS_REGISTRY_H_

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

enum class RegRoot { kLocalMachine, kCurrentUser };

// The value types the reader distinguishes; every other type is kOther and never used.
enum class RegType { kSz, kExpandSz, kOther };

// An open key. Closed when destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  // Reads the value |name| (matched without regard to case). Fails when there is no such
  // value or when its data is longer than |buffer_size| bytes (it is then not read at all).
  // On success |*data| holds the value's raw bytes, terminating zero included when stored.
  virtual bool Query(const std::string& name, size_t buffer_size, RegType* type,
                     std::string* data) const = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;

  // Opens |subkey| (such as "Software\Velmora\Uplinker\General") below |root| for reading.
  // Returns null when the key does not exist or cannot be read.
  virtual std::unique_ptr<RegistryKey> Open(RegRoot root, const std::string& subkey) const = 0;
};

// One value of a registry export file.
struct RegValue {
  RegType type = RegType::kOther;
  std::string data;  // raw bytes as the registry would hand them out (UTF-8 for text)
};

// The keys of one registry export file: full key path (as written, e.g.
// "HKEY_CURRENT_USER\Software\Velmora\Uplinker\General"), lower-cased, to values by
// lower-cased name.
using RegKeys = std::map<std::string, std::map<std::string, RegValue>>;

// Parses the bytes of a registry export file: "REGEDIT4" (bytes) or "Windows Registry Editor
// Version 5.00" (UTF-8, or UTF-16LE with a byte-order mark). Returns false when the header
// is neither. "name"="text" is kSz with the text and its terminating zero (\" and \\ are
// the escapes); hex(1): and hex(2): are kSz and kExpandSz with exactly the bytes listed
// (UTF-16LE in a version 5 file, handed out as UTF-8, so a missing terminating zero stays
// missing); dword:, hex: and every other hex(N): are kOther. Hex lists go on over lines
// ending in a backslash. Comments (';'), the default value '@', deletions ("name"=- and
// [-key]), values outside a key and malformed lines are skipped. A key named twice adds
// to the first; a value named twice takes the later data, as an import would.
bool ParseRegFile(const std::string& bytes, RegKeys* keys);

// The key |subkey| below |root| in the export file |file_bytes|: the section
// "[HKEY_LOCAL_MACHINE\<subkey>]" or "[HKEY_CURRENT_USER\<subkey>]", matched without regard
// to case. Null when the file is not an export file or holds no such key.
std::unique_ptr<RegistryKey> OpenRegKey(const std::string& file_bytes, RegRoot root,
                                        const std::string& subkey);

// A registry made of one export file per root, read afresh each time a key is opened.
// A file that is missing or cannot be read counts as a key that cannot be opened. Keys are
// opened for reading only.
class RegFileRegistry : public Registry {
 public:
  RegFileRegistry(std::string machine_file, std::string user_file);
  std::unique_ptr<RegistryKey> Open(RegRoot root, const std::string& subkey) const override;

 private:
  std::string machine_file_;
  std::string user_file_;
};

// The export files' paths from the environment: $XDG_CONFIG_DIRS's first directory
// (default /etc/xdg) and $XDG_CONFIG_HOME (default ~/.config), each + "/velmora/uplinker.reg".
std::string MachineRegistryFile();
std::string UserRegistryFile();

// The same from given environment values (null: unset). Relative directories are ignored, as
// the XDG base-directory rules ask: the first absolute entry of |xdg_config_dirs| counts.
// Without an absolute $XDG_CONFIG_HOME the user's file is below |home|, or below
// |passwd_home|() (asked only then) when |home| is unset, empty or relative; empty when
// neither gives an absolute directory.
std::string MachineRegistryFileFrom(const char* xdg_config_dirs);
std::string UserRegistryFileFrom(const char* xdg_config_home, const char* home,
                                 const std::function<std::string()>& passwd_home);

#endif  // UPLINKER_SETTINGS_REGISTRY_H_
