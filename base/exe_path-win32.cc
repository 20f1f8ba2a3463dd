/*
 * Asks Windows for the file name of the running process's main module.
 */
#include "base/exe_path.h"

#include <windows.h>

std::string ExecutablePath() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return std::string(path, length < sizeof path ? length : sizeof path - 1);
}
