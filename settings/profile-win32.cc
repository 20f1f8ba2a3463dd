// The profile reader on Windows: the same INI rules as everywhere (settings/profile.h), over
// the wide file functions, so that a path with any character, or longer than MAX_PATH, is
// read. A file without a byte-order mark is UTF-8 when its bytes are valid UTF-8, and in the
// system's ANSI code page otherwise.
#include <windows.h>

#include <utility>

#include "base/wide-win32.h"
#include "settings/encoding.h"
#include "settings/profile.h"
#include "settings/read_file.h"

namespace {

// The system reads a bare file name from its own directory; here, as everywhere else in the
// program, a name without a directory means the current one.
std::wstring FilePath(const std::string& path) {
  if (!path.empty() && path.find_first_of("\\/:") == std::string::npos) {
    return WidePath(".\\" + path);
  }
  return WidePath(path);
}

// Why |path| cannot be read, or empty; its bytes (at most kSettingsFileCap) in |*bytes|.
std::string ReadBytes(const std::string& path, std::string* bytes) {
  bytes->clear();
  const std::wstring wide = FilePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? "does not exist"
               : "cannot be read: error " + std::to_string(error);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "is a directory";
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "cannot be read: error " + std::to_string(GetLastError());
  }
  char chunk[65536];
  DWORD got = 0;
  while (bytes->size() < kSettingsFileCap && ReadFile(file, chunk, sizeof(chunk), &got, nullptr) &&
         got > 0) {
    bytes->append(chunk, got);
  }
  CloseHandle(file);
  if (bytes->size() > kSettingsFileCap) bytes->resize(kSettingsFileCap);
  return std::string();
}

}  // namespace

std::string FileProfile::GetString(const std::string& section, const std::string& key,
                                   const std::string& def, size_t buffer_size,
                                   const std::string& path) const {
  if (buffer_size == 0) return std::string();
  std::string bytes;
  std::string value;
  if (!ReadBytes(path, &bytes).empty() ||
      !FindProfileValue(SettingsFileText(std::move(bytes), &AnsiToUtf8), section, key, &value)) {
    value = def;
  }
  return CutUtf8(value, buffer_size - 1);
}

bool FileProfile::ReadText(const std::string& path, std::string* text, std::string* problem) const {
  text->clear();
  std::string bytes;
  *problem = ReadBytes(path, &bytes);
  if (!problem->empty()) return false;
  *text = SettingsFileText(std::move(bytes), &AnsiToUtf8);
  return true;
}
