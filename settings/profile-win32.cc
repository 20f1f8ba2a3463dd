// The profile reader over the system's own INI functions.
#include <windows.h>

#include <vector>

#include "settings/profile.h"

std::string FileProfile::GetString(const std::string& section, const std::string& key,
                                   const std::string& def, size_t buffer_size,
                                   const std::string& path) const {
  if (buffer_size == 0) return std::string();
  // The system reads a bare file name from its own directory; here, as everywhere else in
  // the program, a name without a directory means the current one.
  std::string file = path;
  if (!file.empty() && file.find_first_of("\\/:") == std::string::npos) file = ".\\" + file;
  std::vector<char> buffer(buffer_size, '\0');
  GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(), buffer.data(),
                           static_cast<DWORD>(buffer_size), file.c_str());
  buffer.back() = '\0';
  return std::string(buffer.data());
}
