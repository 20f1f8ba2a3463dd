// The progress window as a dialog from template 102: no title bar, a bordered status line
// and the Cancel button, the application icon, and the icon alone while minimised.
#ifndef UPLINKER_UI_PROGRESS_WINDOW_WIN32_H_
#define UPLINKER_UI_PROGRESS_WINDOW_WIN32_H_

#include <windows.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/dialog-win32.h"
#include "ui/message_box-win32.h"
#include "ui/progress_view.h"
#include "ui/uplinker_dlg.h"

class MessageWindowWin32;
class PortalWindowWin32;

class ProgressWindowWin32 : public ProgressView, private Win32Dialog {
 public:
  // In hand-over mode, what the process is to run once the window has closed.
  const std::string& HandOverCommandLine() const { return dlg_.HandOverCommandLine(); }
  // |boxes| are owned by this window while it runs.
  ProgressWindowWin32(HINSTANCE instance, CAppSettings& settings, std::vector<std::string> args,
                      DlgServices services, Win32MessageBoxes* boxes);
  ~ProgressWindowWin32() override;
  // Runs the window modally; returns the value it was ended with, or -1 when it cannot be
  // created.
  int DoModal();

  // ProgressView
  void SetIcons() override;
  void SetStatus(const std::string& text) override;
  void DisableCancel() override;
  void MakeTopmost() override;
  void Resize(int width, int height) override;
  void Move(int x, int y) override;
  void SetTimer(unsigned id, unsigned ms) override;
  void KillTimer(unsigned id) override;
  void EndDialog(int result) override;
  int RunMessageWindow(const CAppSettings& settings) override;
  void CloseMessageWindow() override;
  void UpdateMessageWindow(const std::string& report) override;
  bool OpenPortalWindow(const std::string& url, const std::string& host,
                        const CAppSettings& settings) override;
  void ClosePortalWindow() override;
  void SetVerdict(const std::string& report, const std::string&) override { report_ = report; }

 private:
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  bool OnPaint();
  // Hands the network's changes to the check sequence while it wants them.
  void WatchNetwork();
  void OnTimerMessage(unsigned id);

  HINSTANCE instance_;
  CUplinkerDlg dlg_;
  Win32MessageBoxes* boxes_;
  HICON m_hIcon = nullptr;
  // The timers whose OnTimer runs.
  std::set<unsigned> in_timers_;
  // The report the error page gets (SetVerdict).
  std::string report_;
  // The message window while RunMessageWindow runs it.
  MessageWindowWin32* message_ = nullptr;
  // The portal window while it is open, and the tag of its notices.
  std::unique_ptr<PortalWindowWin32> portal_;
  WPARAM portal_tag_ = 0;
};

#endif  // UPLINKER_UI_PROGRESS_WINDOW_WIN32_H_
