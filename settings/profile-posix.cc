#include <utility>

#include "settings/encoding.h"
#include "settings/profile.h"
#include "settings/read_file.h"

std::string FileProfile::GetString(const std::string& section, const std::string& key,
                                   const std::string& def, size_t buffer_size,
                                   const std::string& path) const {
  if (buffer_size == 0) return std::string();
  std::string bytes;
  std::string value;
  // A relative path is opened as given, that is relative to the current directory.
  if (!ReadSettingsFile(path, kSettingsFileCap, &bytes) ||
      !FindProfileValue(SettingsFileText(std::move(bytes)), section, key, &value)) {
    value = def;
  }
  return CutUtf8(value, buffer_size - 1);
}

bool FileProfile::ReadText(const std::string& path, std::string* text, std::string* problem) const {
  text->clear();
  *problem = SettingsFileProblem(path);
  if (!problem->empty()) return false;
  std::string bytes;
  if (!ReadSettingsFile(path, kSettingsFileCap, &bytes)) {
    *problem = "cannot be read";
    return false;
  }
  *text = SettingsFileText(std::move(bytes));
  return true;
}
