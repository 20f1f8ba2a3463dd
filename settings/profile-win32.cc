// The profile reader over the system's own INI functions.
#include <windows.h>

#include <vector>

#include "settings/encoding.h"
#include "settings/profile.h"
#include "settings/read_file.h"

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

bool FileProfile::ReadText(const std::string& path, std::string* text, std::string* problem) const {
  text->clear();
  problem->clear();
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    *problem = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? "does not exist"
                   : "cannot be read: error " + std::to_string(error);
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    *problem = "is a directory";
    return false;
  }
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *problem = "cannot be read: error " + std::to_string(GetLastError());
    return false;
  }
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (bytes.size() < kSettingsFileCap && ReadFile(file, chunk, sizeof(chunk), &got, nullptr) &&
         got > 0) {
    bytes.append(chunk, got);
  }
  CloseHandle(file);
  *text = SettingsFileText(std::move(bytes));
  return true;
}
