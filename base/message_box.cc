/*
 * Takes the title from the path text alone: first the directory goes, then the extension.
 */
#include "base/message_box.h"

std::string ApplicationTitle(const std::string& exe_path, const std::string& separators) {
  // Without a separator, npos + 1 wraps to 0 and the whole path is the name.
  std::string name = exe_path.substr(exe_path.find_last_of(separators) + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.erase(dot);
  return name;
}
