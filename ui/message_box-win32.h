// Message boxes as the system's own modal message boxes with one OK button.
#ifndef UPLINKER_UI_MESSAGE_BOX_WIN32_H_
#define UPLINKER_UI_MESSAGE_BOX_WIN32_H_

#include <windows.h>

#include <string>

#include "base/message_box.h"

class Win32MessageBoxes : public MessageBoxes {
 public:
  explicit Win32MessageBoxes(std::string app_title) : app_title_(std::move(app_title)) {}

  // The window that owned boxes belong to; null while there is none.
  void set_main_window(HWND window) { main_window_ = window; }

  void Alert(const std::string& text) override;
  void Show(const std::string& text, const std::string& caption) override;
  void ShowUnowned(const std::string& text, const std::string& caption) override;

 private:
  std::string app_title_;
  HWND main_window_ = nullptr;
};

#endif  // UPLINKER_UI_MESSAGE_BOX_WIN32_H_
