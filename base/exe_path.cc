/*
 * Cuts the path by string search alone, without touching the file system.
 */
#include "base/exe_path.h"

std::string DirectoryOf(const std::string& path, const std::string& separators) {
  const size_t separator = path.find_last_of(separators);
  // A separator at index 0 gives an empty string, not ".".
  return separator == std::string::npos ? std::string(".") : path.substr(0, separator);
}
