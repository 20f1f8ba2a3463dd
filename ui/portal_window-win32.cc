/*
 * Shows the portal's pages in a browser control that fills a top-level window, and tells the owner
 * window about page loads and closing through posted messages. Open hands the new object to
 * CreateWindowExW, WindowProc ties it to the handle during WM_NCCREATE, and OnMessage gets the
 * messages from then on. Closing by the person only hides the window; the object's destructor
 * takes everything down. closing_ is shared by these paths and lets at most one closed notice out.
 */
#include "ui/portal_window-win32.h"

#include <ole2.h>

#include <utility>

#include "base/wide-win32.h"
#include "ui/browser_host-win32.h"
#include "ui/portal_window.h"

namespace {

constexpr wchar_t kWindowClass[] = L"UplinkerPortalWindow";

// The one window the key hook serves: at most one is open.
PortalWindowWin32* g_keys_for = nullptr;

}  // namespace

std::unique_ptr<PortalWindowWin32> PortalWindowWin32::Open(HINSTANCE instance,
                                                           const std::string& url,
                                                           const std::string& host,
                                                           Notices notices) {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = &PortalWindowWin32::WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  // Registered once per process; a later window finds it there.
  if (!RegisterClassW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return nullptr;
  }
  // S_FALSE, the answer on a thread where OLE is already up, counts as success and needs its own
  // OleUninitialize; a failure must not be balanced. The object is made at once with that answer,
  // so each later return of null cleans up through its destructor.
  const HRESULT ole = OleInitialize(nullptr);
  std::unique_ptr<PortalWindowWin32> portal(new PortalWindowWin32(notices, SUCCEEDED(ole)));

  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const PortalSize size = PortalWindowSize(work.right - work.left, work.bottom - work.top);
  // Centred in the work area: one of 1920 x 1040 at 0, 0 gives 900 x 700 at x = 510, y = 170.
  const int x = work.left + (work.right - work.left - size.width) / 2;
  const int y = work.top + (work.bottom - work.top - size.height) / 2;
  // Owned by the progress window, so that it stays above it and goes with it.
  const HWND window = CreateWindowExW(0, kWindowClass, Wide(PortalWindowTitle(host)).c_str(),
                                      WS_OVERLAPPEDWINDOW, x, y, size.width, size.height,
                                      notices.owner, nullptr, instance, portal.get());
  if (!window) return nullptr;
  BrowserHost::Options options;
  options.web_only = true;
  PortalWindowWin32* self = portal.get();
  // The raw pointer stays good when the unique_ptr is returned, since the object itself does not
  // move.
  options.on_loaded = [self] { self->Notify(self->notices_.loaded); };
  portal->browser_ = BrowserHost::Create(window, std::move(options));
  if (!portal->browser_) return nullptr;
  RECT client;
  GetClientRect(window, &client);
  // A WM_SIZE before this point found no browser_ and did nothing, so the first fit is made here.
  portal->browser_->Place(client);
  portal->browser_->Navigate(url);
  g_keys_for = self;
  // Bound to this thread, so Open must run on the thread whose loop takes the window's messages.
  // If it fails, hook_ is null and the window still opens, without the browser's accelerator keys.
  portal->hook_ =
      SetWindowsHookExW(WH_GETMESSAGE, &PortalWindowWin32::KeyHook, nullptr, GetCurrentThreadId());
  ShowWindow(window, SW_SHOWNORMAL);
  return portal;
}

PortalWindowWin32::PortalWindowWin32(Notices notices, bool ole) : notices_(notices), ole_(ole) {}

// The order matters: the hook goes first so that no key reaches a browser being torn down,
// closing_ is set before DestroyWindow sends WM_DESTROY so that no notice is posted, and OLE ends
// after the control that uses it.
PortalWindowWin32::~PortalWindowWin32() {
  if (hook_) UnhookWindowsHookEx(hook_);
  // An object that failed in Open never took the hook's slot and must not clear another's.
  if (g_keys_for == this) g_keys_for = nullptr;
  closing_ = true;
  browser_.reset();
  if (window_) DestroyWindow(window_);
  if (ole_) OleUninitialize();
}

void PortalWindowWin32::Notify(UINT message) const {
  PostMessageW(notices_.owner, message, notices_.tag, 0);
}

LRESULT CALLBACK PortalWindowWin32::WindowProc(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  // This arrives before CreateWindowExW returns, so window_ is set here for the messages of the
  // creation itself.
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<PortalWindowWin32*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<PortalWindowWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // WM_GETMINMAXINFO can come before WM_NCCREATE, when no object is tied to the handle yet.
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  return self->OnMessage(message, wparam, lparam);
}

LRESULT PortalWindowWin32::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      if (browser_) {
        RECT client;
        GetClientRect(window_, &client);
        browser_->Place(client);
      }
      return 0;
    case WM_CLOSE:
      // The owner ends the window when it hears of it; until then it is out of sight.
      if (!closing_) {
        closing_ = true;
        ShowWindow(window_, SW_HIDE);
        Notify(notices_.closed);
      }
      // Not passed on, because DefWindowProcW would destroy the window.
      return 0;
    case WM_DESTROY:
      // Destroyed from outside (the owner went first): the browser goes before its window.
      browser_.reset();
      if (!closing_) {
        closing_ = true;
        Notify(notices_.closed);
      }
      return 0;
    case WM_NCDESTROY: {
      // A copy, since window_ is cleared before the last default handling. The null window_ also
      // keeps the destructor from destroying the handle again.
      const HWND window = window_;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      return DefWindowProcW(window, message, wparam, lparam);
    }
    default:
      return DefWindowProcW(window_, message, wparam, lparam);
  }
}

LRESULT CALLBACK PortalWindowWin32::KeyHook(int code, WPARAM wparam, LPARAM lparam) {
  auto* message = reinterpret_cast<MSG*>(lparam);
  PortalWindowWin32* self = g_keys_for;
  // Messages only peeked at (PM_NOREMOVE) come through the hook again when they are removed, so
  // acting on both would handle one key twice.
  if (code == HC_ACTION && wparam == PM_REMOVE && self && self->browser_ && self->window_ &&
      (message->hwnd == self->window_ || IsChild(self->window_, message->hwnd)) &&
      self->browser_->TranslateAccelerator(message)) {
    // The browser has dealt with it: the loop that took it dispatches nothing.
    message->message = WM_NULL;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}
