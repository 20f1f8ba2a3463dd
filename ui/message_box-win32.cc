/*
 * Each box blocks its caller until it is dismissed; Alert adds a warning icon, and ShowUnowned
 * passes no owner, so it disables no window.
 */
#include "ui/message_box-win32.h"

void Win32MessageBoxes::Alert(const std::string& text) {
  MessageBoxA(main_window_, text.c_str(), app_title_.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void Win32MessageBoxes::Show(const std::string& text, const std::string& caption) {
  MessageBoxA(main_window_, text.c_str(), caption.c_str(), MB_OK);
}

void Win32MessageBoxes::ShowUnowned(const std::string& text, const std::string& caption) {
  MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
}
