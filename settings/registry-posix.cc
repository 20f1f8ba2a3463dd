/*
 * Serves registry lookups from two export files, one per root, and finds those files' paths from
 * the environment or the password database. Open, Readable and ListValues all go through Loaded,
 * which reads and parses a root's file on first use and keeps the outcome for later calls.
 */
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "settings/read_file.h"
#include "settings/registry.h"

RegFileRegistry::RegFileRegistry(std::string machine_file, std::string user_file) {
  machine_.path = std::move(machine_file);
  user_.path = std::move(user_file);
}

RegFileRegistry::Source& RegFileRegistry::Loaded(RegRoot root) const {
  Source& source = root == RegRoot::kLocalMachine ? machine_ : user_;
  if (!source.read) {
    // Set before reading, so that a failure is remembered too: |keys| stays null and the file is
    // not tried again.
    source.read = true;
    std::string bytes;
    auto keys = std::make_shared<RegKeys>();
    if (ReadSettingsFile(source.path, kSettingsFileCap, &bytes) &&
        ParseRegFile(bytes, keys.get())) {
      source.keys = std::move(keys);
    }
  }
  return source;
}

std::unique_ptr<RegistryKey> RegFileRegistry::Open(RegRoot root, const std::string& subkey) const {
  return OpenParsedRegKey(Loaded(root).keys, root, subkey);
}

std::string RegFileRegistry::Where(RegRoot root) const {
  return root == RegRoot::kLocalMachine ? machine_.path : user_.path;
}

bool RegFileRegistry::Readable(RegRoot root, const std::string&) const {
  return Loaded(root).keys != nullptr;
}

void RegFileRegistry::ListValues(
    RegRoot root, const std::string& prefix,
    const std::function<void(const std::string&, const std::string&)>& each) const {
  const std::shared_ptr<const RegKeys> keys = Loaded(root).keys;
  if (keys) ListRegValues(*keys, root, prefix, each);
}

std::string MachineRegistryFile() {
  return MachineRegistryFileFrom(getenv("XDG_CONFIG_DIRS"), [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  });
}

std::string UserRegistryFile() {
  return UserRegistryFileFrom(getenv("XDG_CONFIG_HOME"), getenv("HOME"), [] {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it knows no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // A user without an entry gives 0 with |found| null, so both are checked. The strings of
    // |entry| lie in |buffer|, hence the copy returned below.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
      return std::string();
    }
    return std::string(found->pw_dir);
  });
}
