#include "base/exe_path.h"

#include <windows.h>

#include <vector>

#include "base/wide-win32.h"

std::string ExecutablePath() {
  // The buffer grows until the whole path fits: a long path has no fixed limit.
  for (DWORD size = MAX_PATH; size <= 32768 * 2; size *= 2) {
    std::vector<wchar_t> path(size);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) return std::string();
    if (length < size) return Utf8(path.data(), length);
  }
  return std::string();
}
