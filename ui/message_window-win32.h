// The timeout message window as a dialog from template 129 that hosts the system's web
// browser control, which fills its client area.
#ifndef UPLINKER_UI_MESSAGE_WINDOW_WIN32_H_
#define UPLINKER_UI_MESSAGE_WINDOW_WIN32_H_

#include <windows.h>

#include <memory>
#include <set>
#include <string>

#include "ui/html_dlg.h"
#include "ui/message_view.h"

class BrowserHost;

class MessageWindowWin32 : public MessageView, public Clock {
 public:
  MessageWindowWin32(HINSTANCE instance, const CAppSettings& settings);
  ~MessageWindowWin32() override;
  MessageWindowWin32(const MessageWindowWin32&) = delete;
  MessageWindowWin32& operator=(const MessageWindowWin32&) = delete;

  // Runs the window modally with |owner| disabled meanwhile. Returns 1, 2 or 201, or -1 when
  // the window cannot be created. Where the browser control cannot be created the window
  // still opens, with an empty client area, and behaves alike in every other way.
  int DoModal(HWND owner);

  // MessageView
  void MakeTopmost() override;
  void Resize(int width, int height) override;
  void Move(int x, int y) override;
  void SetCaption(const std::string& caption) override;
  void Navigate(const std::string& url) override;
  void SetTimer(unsigned id, unsigned ms) override;
  void KillTimer(unsigned id) override;
  void EndDialog(int result) override;

  // Clock
  long long Now() override;

  // A click on the page, by the id of the innermost element clicked.
  void OnElementClicked(const std::string& id) { dlg_.OnElementClicked(id); }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void FitBrowser();

  HINSTANCE instance_;
  CHtmlDlg dlg_;
  HWND window_ = nullptr;
  std::unique_ptr<BrowserHost> browser_;
  std::set<unsigned> timers_;
  bool ended_ = false;
  int result_ = -1;
};

#endif  // UPLINKER_UI_MESSAGE_WINDOW_WIN32_H_
