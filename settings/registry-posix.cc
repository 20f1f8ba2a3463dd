#include "settings/registry.h"
// STUB
std::string MachineRegistryFile() { return "/etc/xdg/velmora/uplinker.reg"; }
std::string UserRegistryFile() { return ""; }
