// The registry overrides in the system registry itself.
#ifndef UPLINKER_SETTINGS_REGISTRY_WIN32_H_
#define UPLINKER_SETTINGS_REGISTRY_WIN32_H_

#include "settings/registry.h"

// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, keys opened for reading only (a key that the
// user may read but not write still counts). Names and text values pass through the wide
// functions: text arrives as UTF-8, whatever its characters.
class Win32Registry : public Registry {
 public:
  std::unique_ptr<RegistryKey> Open(RegRoot root, const std::string& subkey) const override;
  bool Readable(RegRoot root, const std::string& subkey) const override {
    return Open(root, subkey) != nullptr;
  }
  // Walks the keys below |prefix| (to a depth of a few levels, which the program's keys never
  // need more of).
  void ListValues(RegRoot root, const std::string& prefix,
                  const std::function<void(const std::string& subkey, const std::string& name)>&
                      each) const override;
};

#endif  // UPLINKER_SETTINGS_REGISTRY_WIN32_H_
