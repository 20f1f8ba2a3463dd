// The timeout message window as a dialog from template 129 that hosts the system's web
// browser control, which fills its client area.
#ifndef UPLINKER_UI_MESSAGE_WINDOW_WIN32_H_
#define UPLINKER_UI_MESSAGE_WINDOW_WIN32_H_

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/dialog-win32.h"
#include "ui/html_dlg.h"
#include "ui/message_view.h"

class BrowserHost;

class MessageWindowWin32 : public MessageView, public Clock, private Win32Dialog {
 public:
  // |report| is the run's report (JSON; empty: none) that each page gets as window.uplinker
  // once it has loaded, with an "uplinker-update" event; |on_retry| is told of each click
  // on the page's Retry element, from the window's message loop.
  MessageWindowWin32(HINSTANCE instance, const CAppSettings& settings, std::string report,
                     std::function<void()> on_retry);
  ~MessageWindowWin32() override;

  // Runs the window modally with |owner| disabled meanwhile. Returns 1, 2 or 201, or -1 when
  // the window cannot be created. Where the browser control cannot be created the window
  // still opens, with an empty client area, and behaves alike in every other way.
  int DoModal(HWND owner);
  // Ends the window as soon as the current message has been handled; what DoModal then
  // returns no longer counts.
  void Close();
  // Gives the page that shows, and every page after it, |report| in place of the one it had.
  void UpdateReport(const std::string& report);

  // MessageView
  void MakeTopmost() override;
  void Resize(int width, int height) override;
  void Move(int x, int y) override;
  void SetCaption(const std::string& caption) override;
  void Navigate(const std::string& url) override;
  void SetTimer(unsigned id, unsigned ms) override;
  void KillTimer(unsigned id) override;
  void EndDialog(int result) override;
  void Retry() override;

  // Clock
  long long Now() override;

  // A click on the page, by the id of the innermost element clicked.
  void OnElementClicked(const std::string& id) { dlg_.OnElementClicked(id); }

 private:
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void FitBrowser();
  // The report to the page that has just loaded, or anew to the one that shows.
  void GiveReport();

  HINSTANCE instance_;
  CHtmlDlg dlg_;
  std::string report_;
  std::function<void()> on_retry_;
  std::unique_ptr<BrowserHost> browser_;
  // A page has loaded: scripts have a window to run in.
  bool page_loaded_ = false;
  int result_ = -1;
};

#endif  // UPLINKER_UI_MESSAGE_WINDOW_WIN32_H_
