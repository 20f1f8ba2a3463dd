#include "ui/message_box-win32.h"

std::string ApplicationTitle(const std::string& exe_path) {
  const size_t separator = exe_path.find_last_of("\\/:");
  std::string name = separator == std::string::npos ? exe_path : exe_path.substr(separator + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

void Win32MessageBoxes::Alert(const std::string& text) {
  MessageBoxA(main_window_, text.c_str(), app_title_.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void Win32MessageBoxes::Show(const std::string& text, const std::string& caption) {
  MessageBoxA(main_window_, text.c_str(), caption.c_str(), MB_OK);
}

void Win32MessageBoxes::ShowUnowned(const std::string& text, const std::string& caption) {
  MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
}
