/*
 * Each box goes through MessageBoxW, which returns only after the user has closed it; the Wide
 * temporaries last until then, so their c_str() pointers stay valid throughout.
 */
#include "ui/message_box-win32.h"

#include "base/wide-win32.h"

void Win32MessageBoxes::Alert(const std::string& text) {
  MessageBoxW(main_window_, Wide(text).c_str(), Wide(app_title_).c_str(),
              MB_OK | MB_ICONEXCLAMATION);
}

void Win32MessageBoxes::Show(const std::string& text, const std::string& caption) {
  MessageBoxW(main_window_, Wide(text).c_str(), Wide(caption).c_str(), MB_OK);
}

void Win32MessageBoxes::ShowUnowned(const std::string& text, const std::string& caption) {
  MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(), MB_OK);
}
