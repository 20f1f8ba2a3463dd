#include "ui/message_window-win32.h"

#include <ole2.h>

#include <ctime>
#include <utility>
#include <vector>

#include "base/wide-win32.h"
#include "ui/browser_host-win32.h"
#include "ui/res/resource.h"
#include "ui/uplinker_dlg.h"

namespace {

// A click on the Retry element, handed on once the page's own event has been dispatched.
constexpr UINT kRetryMessage = WM_APP + 20;

bool IsReturnKey(const MSG& message) {
  switch (message.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
      return message.wParam == VK_RETURN;
    case WM_CHAR:
      return message.wParam == '\r';
    default:
      return false;
  }
}

}  // namespace

MessageWindowWin32::MessageWindowWin32(HINSTANCE instance, const CAppSettings& settings,
                                       std::string report, std::function<void()> on_retry)
    : instance_(instance),
      dlg_(settings, *this, *this),
      report_(std::move(report)),
      on_retry_(std::move(on_retry)) {}

MessageWindowWin32::~MessageWindowWin32() {
  browser_.reset();
  if (window_) DestroyWindow(window_);
}

int MessageWindowWin32::DoModal(HWND owner) {
  // The browser control is an OLE object; OLE stays initialised while the window exists.
  const HRESULT ole = OleInitialize(nullptr);
  window_ =
      CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_MESSAGE), owner, &Win32Dialog::DialogProc,
                         reinterpret_cast<LPARAM>(static_cast<Win32Dialog*>(this)));
  if (!window_) {
    if (SUCCEEDED(ole)) OleUninitialize();
    return -1;
  }
  if (!ended()) {
    // Modal: the owner takes no input until the window is gone.
    const bool owner_was_enabled = owner && !EnableWindow(owner, FALSE);
    ShowWindow(window_, SW_SHOW);
    MSG message;
    while (!ended()) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) {
        // Someone asked the program to quit: close the window like its close box, and let
        // the outer loop see the request too.
        PostQuitMessage(static_cast<int>(message.wParam));
        EndDialog(IDCANCEL);
        break;
      }
      if (got < 0) {
        EndDialog(-1);
        break;
      }
      if (browser_ && (message.hwnd == window_ || IsChild(window_, message.hwnd)) &&
          browser_->TranslateAccelerator(&message)) {
        continue;
      }
      // The dialog manager turns Return into the OK command; it goes to the page instead,
      // where only the OK element ends the window with 1.
      if (!IsReturnKey(message) && IsDialogMessageW(window_, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Enabled again before the window goes, so that the owner gets the activation back.
    if (owner_was_enabled) EnableWindow(owner, TRUE);
  }
  browser_.reset();
  DestroyWindow(window_);
  window_ = nullptr;
  if (SUCCEEDED(ole)) OleUninitialize();
  return result_;
}

INT_PTR MessageWindowWin32::OnMessage(UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      BrowserHost::Options options;
      options.on_click = [this](const std::string& id) { OnElementClicked(id); };
      options.on_loaded = [this] {
        page_loaded_ = true;
        GiveReport();
      };
      browser_ = BrowserHost::Create(window_, std::move(options));
      if (browser_) {
        // The built-in page first: it shows until the error page takes its place.
        std::vector<wchar_t> module(32768);
        const DWORD length =
            GetModuleFileNameW(instance_, module.data(), static_cast<DWORD>(module.size() - 1));
        browser_->Navigate("res://" + Utf8(module.data(), length) + "/" +
                           std::to_string(IDR_HTML_LOADING));
      }
      dlg_.OnInitDialog();
      return TRUE;
    }
    case WM_SIZE:
      FitBrowser();
      return FALSE;
    case WM_TIMER:
      if (TimerRunning(static_cast<unsigned>(wparam))) {
        dlg_.OnTimer(static_cast<unsigned>(wparam));
      }
      return TRUE;
    case WM_COMMAND:
      // The Cancel command: the close box, the system menu's Close and Escape. The OK
      // command ends nothing: the window ends with 1 only from the page's OK element.
      if (LOWORD(wparam) == IDOK) return TRUE;
      if (LOWORD(wparam) == IDCANCEL) {
        dlg_.OnClose();
        return TRUE;
      }
      return FALSE;
    case kRetryMessage:
      if (!ended() && on_retry_) on_retry_();
      return TRUE;
    case WM_DESTROY:
      ForgetTimers();
      return FALSE;
    default:
      return FALSE;
  }
}

void MessageWindowWin32::Close() {
  EndDialog(IDCANCEL);
}

void MessageWindowWin32::UpdateReport(const std::string& report) {
  report_ = report;
  if (page_loaded_) GiveReport();
}

void MessageWindowWin32::GiveReport() {
  if (browser_ && !report_.empty()) browser_->RunScript(ReportUpdateScript(report_));
}

void MessageWindowWin32::Retry() {
  // Not from inside the page's click: what the program does next may close this window or
  // run a script in the page.
  if (window_) PostMessageW(window_, kRetryMessage, 0, 0);
}

void MessageWindowWin32::FitBrowser() {
  if (!browser_) return;
  RECT client;
  GetClientRect(window_, &client);
  browser_->Place(client);
}

void MessageWindowWin32::MakeTopmost() {
  PlaceTopmost();
}

void MessageWindowWin32::Resize(int width, int height) {
  SetOuterSize(width, height);
}

void MessageWindowWin32::Move(int x, int y) {
  SetOuterPosition(x, y);
}

void MessageWindowWin32::SetCaption(const std::string& caption) {
  SetWindowTextW(window_, Wide(caption).c_str());
}

void MessageWindowWin32::Navigate(const std::string& url) {
  if (browser_) browser_->Navigate(url);
}

void MessageWindowWin32::SetTimer(unsigned id, unsigned ms) {
  StartTimer(id, ms);
}

void MessageWindowWin32::KillTimer(unsigned id) {
  StopTimer(id);
}

void MessageWindowWin32::EndDialog(int result) {
  if (End()) result_ = result;
}

long long MessageWindowWin32::Now() {
  return static_cast<long long>(std::time(nullptr));
}
