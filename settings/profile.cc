#include "settings/profile.h"
// STUB
std::string FileProfile::GetString(const std::string&, const std::string&, const std::string& def,
                                   size_t, const std::string&) const {
  return def;
}
