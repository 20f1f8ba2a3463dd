#include "ui/progress_window-win32.h"

#include <utility>

#include "base/wide-win32.h"
#include "check/network_watch.h"
#include "ui/message_window-win32.h"
#include "ui/portal_window-win32.h"
#include "ui/res/resource.h"

namespace {

// The portal window's notices (PortalWindowWin32::Notices).
constexpr UINT kPortalLoadedMessage = WM_APP + 30;
constexpr UINT kPortalClosedMessage = WM_APP + 31;

}  // namespace

ProgressWindowWin32::ProgressWindowWin32(HINSTANCE instance, CAppSettings& settings,
                                         std::vector<std::string> args, DlgServices services,
                                         Win32MessageBoxes* boxes)
    : instance_(instance),
      dlg_(settings, std::move(args), *this, services),
      boxes_(boxes),
      // At the system's large-icon size; shared icons from resources are never destroyed.
      m_hIcon(LoadIconA(instance, MAKEINTRESOURCEA(IDR_APPICON))) {}

ProgressWindowWin32::~ProgressWindowWin32() = default;

int ProgressWindowWin32::DoModal() {
  const INT_PTR result =
      DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_PROGRESS), nullptr, &Win32Dialog::DialogProc,
                      reinterpret_cast<LPARAM>(static_cast<Win32Dialog*>(this)));
  boxes_->set_main_window(nullptr);
  return static_cast<int>(result);
}

INT_PTR ProgressWindowWin32::OnMessage(UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      boxes_->set_main_window(window_);
      dlg_.OnInitDialog();
      WatchNetwork();
      return TRUE;  // the focus goes to the first control that takes it
    case WM_PAINT:
      return OnPaint();
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(m_hIcon);
    case WM_TIMER:
      OnTimerMessage(static_cast<unsigned>(wparam));
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wparam) != BN_CLICKED) return FALSE;
      if (LOWORD(wparam) == IDCANCEL) {
        dlg_.OnCancelClicked();
        return TRUE;
      }
      if (LOWORD(wparam) == IDOK) {
        // The dialog manager's answer to Enter, also while Cancel has the focus (the window
        // has no OK button). Enter presses the focused Cancel, and does nothing otherwise: no
        // key ends the run with 1, which says every check passed.
        const HWND cancel = GetDlgItem(window_, IDCANCEL);
        if (GetFocus() == cancel && IsWindowEnabled(cancel)) dlg_.OnCancelClicked();
        return TRUE;
      }
      return FALSE;
    case kPortalLoadedMessage:
      if (portal_ && wparam == portal_tag_) dlg_.OnPortalLoaded();
      return TRUE;
    case kPortalClosedMessage:
      if (portal_ && wparam == portal_tag_) {
        portal_.reset();
        dlg_.OnPortalClosed();
      }
      return TRUE;
    case WM_DESTROY:
      // So that a late EndDialog kills nothing. The portal window goes before its owner.
      ForgetTimers();
      portal_.reset();
      return FALSE;
    default:
      return FALSE;
  }
}

bool ProgressWindowWin32::OnPaint() {
  if (!IsIconic(window_)) return false;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  SendMessageA(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const int cx = GetSystemMetrics(SM_CXICON);
  const int cy = GetSystemMetrics(SM_CYICON);
  RECT client;
  GetClientRect(window_, &client);
  const int x = (client.right - client.left - cx + 1) / 2;
  const int y = (client.bottom - client.top - cy + 1) / 2;
  DrawIcon(dc, x, y, m_hIcon);
  EndPaint(window_, &paint);
  return true;
}

void ProgressWindowWin32::WatchNetwork() {
  // Listening begins once the check timer runs; the sequence drops the watch when it ends.
  CCheckSequence& sequence = dlg_.sequence();
  sequence.Watch(NewSystemNetworkWatch([&sequence] { sequence.OnNetworkChange(); }));
}

void ProgressWindowWin32::OnTimerMessage(unsigned id) {
  // A message box opened from a tick runs a message loop of its own, which goes on
  // delivering this window's timer messages: those expiries are dropped, so that no timer's
  // calls nest.
  if (in_timers_.count(id) || ended() || !TimerRunning(id)) return;
  in_timers_.insert(id);
  dlg_.OnTimer(id);
  in_timers_.erase(id);
}

void ProgressWindowWin32::SetIcons() {
  SendMessageA(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageA(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
}

void ProgressWindowWin32::SetStatus(const std::string& text) {
  SetDlgItemTextW(window_, IDC_STATUS, Wide(text).c_str());
  // The window has no title bar; its title names it on the taskbar button and in the task
  // switcher, where the status says more than an empty caption would.
  SetWindowTextW(window_, Wide(text).c_str());
}

void ProgressWindowWin32::DisableCancel() {
  EnableWindow(GetDlgItem(window_, IDCANCEL), FALSE);
}

void ProgressWindowWin32::MakeTopmost() {
  PlaceTopmost();
}

void ProgressWindowWin32::Resize(int width, int height) {
  SetOuterSize(width, height);
}

void ProgressWindowWin32::Move(int x, int y) {
  SetOuterPosition(x, y);
}

void ProgressWindowWin32::SetTimer(unsigned id, unsigned ms) {
  StartTimer(id, ms);
}

void ProgressWindowWin32::KillTimer(unsigned id) {
  StopTimer(id);
}

void ProgressWindowWin32::EndDialog(int result) {
  if (End()) ::EndDialog(window_, result);
}

int ProgressWindowWin32::RunMessageWindow(const CAppSettings& settings) {
  MessageWindowWin32 message(instance_, settings, report_, [this] { dlg_.OnRetry(); });
  // The time-out runs the window from inside a tick, whose guard would drop every tick the
  // sequence goes on taking under the page; the ticks inside still keep their own.
  std::set<unsigned> outer;
  outer.swap(in_timers_);
  message_ = &message;
  const int result = message.DoModal(window_);
  message_ = nullptr;
  in_timers_.swap(outer);
  return result;
}

void ProgressWindowWin32::CloseMessageWindow() {
  if (message_) message_->Close();
}

void ProgressWindowWin32::UpdateMessageWindow(const std::string& report) {
  report_ = report;
  if (message_) message_->UpdateReport(report);
}

bool ProgressWindowWin32::OpenPortalWindow(const std::string& url, const std::string& host,
                                           const CAppSettings&) {
  if (portal_ || !window_) return false;
  ++portal_tag_;
  portal_ = PortalWindowWin32::Open(
      instance_, url, host, {window_, kPortalLoadedMessage, kPortalClosedMessage, portal_tag_});
  return portal_ != nullptr;
}

void ProgressWindowWin32::ClosePortalWindow() {
  portal_.reset();
}
