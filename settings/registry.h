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

  // Where |root|'s values come from, as the warnings and the list of sources name it: the
  // export file's path, or (this default) the program's key below the root.
  virtual std::string Where(RegRoot root) const;
  // True when |root| gave anything to read at all: its export file exists and is one, or the
  // key |subkey| exists. The default cannot tell and says false.
  virtual bool Readable(RegRoot root, const std::string& subkey) const;
  // Calls |each| with (subkey below |prefix|, value name) for every value below the key
  // |prefix| of |root|, as stored (the case may differ from the schema's), for the warnings
  // about names the schema does not know. The default lists nothing.
  virtual void ListValues(
      RegRoot root, const std::string& prefix,
      const std::function<void(const std::string& subkey, const std::string& name)>& each) const;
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
// ending in a backslash. The file reads as an import would apply it, line by line:
// "name"=- deletes the value given earlier in its key, "[-key]" deletes the key and every
// key below it, and later lines may give either anew. A key named twice adds to the first;
// a value named twice takes the later data. Comments (';'), the default value '@', values
// outside a key (or after a "[-key]") and malformed lines are skipped.
bool ParseRegFile(const std::string& bytes, RegKeys* keys);

// The key |subkey| below |root| in the export file |file_bytes|: the section
// "[HKEY_LOCAL_MACHINE\<subkey>]" or "[HKEY_CURRENT_USER\<subkey>]", matched without regard
// to case. Null when the file is not an export file or holds no such key.
std::unique_ptr<RegistryKey> OpenRegKey(const std::string& file_bytes, RegRoot root,
                                        const std::string& subkey);

// The same in a file parsed already (null |keys|: no usable file). The key keeps |keys| alive.
std::unique_ptr<RegistryKey> OpenParsedRegKey(const std::shared_ptr<const RegKeys>& keys,
                                              RegRoot root, const std::string& subkey);

// Calls |each| with (subkey below |prefix|, value name), both lower-cased, for every value of
// |keys| below the key |prefix| of |root|; the values of |prefix| itself come with an empty
// subkey.
void ListRegValues(const RegKeys& keys, RegRoot root, const std::string& prefix,
                   const std::function<void(const std::string&, const std::string&)>& each);

// A registry made of one export file per root. Each file is read and parsed once, when a key
// below its root is first opened; later opens use what was read then, so a settings walk
// costs one parse per file however many settings it reads (make a new registry to read the
// files again). A file that is missing or cannot be read counts as a key that cannot be
// opened. Keys are opened for reading only, and may outlive the registry.
class RegFileRegistry : public Registry {
 public:
  RegFileRegistry(std::string machine_file, std::string user_file);
  std::unique_ptr<RegistryKey> Open(RegRoot root, const std::string& subkey) const override;
  std::string Where(RegRoot root) const override;
  bool Readable(RegRoot root, const std::string& subkey) const override;
  void ListValues(RegRoot root, const std::string& prefix,
                  const std::function<void(const std::string& subkey, const std::string& name)>&
                      each) const override;

 private:
  struct Source {
    std::string path;
    bool read = false;
    std::shared_ptr<const RegKeys> keys;  // null: missing, unreadable or not an export file
  };

  // The root's source, read and parsed on first use.
  Source& Loaded(RegRoot root) const;

  // Filled on first use, from within the const Open.
  mutable Source machine_;
  mutable Source user_;
};

// The export files' paths from the environment: the machine-wide file along
// $XDG_CONFIG_DIRS (default /etc/xdg; a candidate exists when it is a regular file), the
// per-user one below $XDG_CONFIG_HOME (default ~/.config), each "<dir>/velmora/uplinker.reg".
std::string MachineRegistryFile();
std::string UserRegistryFile();

// The same from given environment values (null: unset), as the XDG base-directory rules ask.
// The machine-wide file is the first candidate, in the order of |xdg_config_dirs|, for which
// |exists| answers true; empty and relative entries are skipped, and /etc/xdg alone stands in
// for a list that is unset, empty or holds no absolute entry. When no candidate exists, the
// first one (which then reads as a missing file). It is still one file: the candidates after
// the one found are not read.
// Without an absolute $XDG_CONFIG_HOME the user's file is below |home|, or below
// |passwd_home|() (asked only then) when |home| is unset, empty or relative; empty when
// neither gives an absolute directory.
std::string MachineRegistryFileFrom(const char* xdg_config_dirs,
                                    const std::function<bool(const std::string&)>& exists);
std::string UserRegistryFileFrom(const char* xdg_config_home, const char* home,
                                 const std::function<std::string()>& passwd_home);

#endif  // UPLINKER_SETTINGS_REGISTRY_H_
