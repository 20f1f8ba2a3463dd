#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "settings/read_file.h"
#include "settings/registry.h"

RegFileRegistry::RegFileRegistry(std::string machine_file, std::string user_file)
    : machine_file_(std::move(machine_file)), user_file_(std::move(user_file)) {}

std::unique_ptr<RegistryKey> RegFileRegistry::Open(RegRoot root, const std::string& subkey) const {
  std::string bytes;
  if (!ReadSettingsFile(root == RegRoot::kLocalMachine ? machine_file_ : user_file_,
                        kSettingsFileCap, &bytes)) {
    return nullptr;
  }
  return OpenRegKey(bytes, root, subkey);
}

std::string MachineRegistryFile() {
  return MachineRegistryFileFrom(getenv("XDG_CONFIG_DIRS"));
}

std::string UserRegistryFile() {
  return UserRegistryFileFrom(getenv("XDG_CONFIG_HOME"), getenv("HOME"), [] {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
      return std::string();
    }
    return std::string(found->pw_dir);
  });
}
