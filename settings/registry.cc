#include "settings/registry.h"
// STUB
RegFileRegistry::RegFileRegistry(std::string m, std::string u) : machine_file_(m), user_file_(u) {}
std::unique_ptr<RegistryKey> RegFileRegistry::Open(RegRoot, const std::string&) const { return nullptr; }
