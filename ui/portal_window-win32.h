// The captive-portal login window on Windows (General/PortalLogin): a top-level window of
// its own, owned by the progress window and never modal, whose client area is the system's
// browser control in web-only mode (ui/browser_host-win32.h) on the portal's pages. What it
// decides is in ui/portal_window.h.
#ifndef UPLINKER_UI_PORTAL_WINDOW_WIN32_H_
#define UPLINKER_UI_PORTAL_WINDOW_WIN32_H_

#include <windows.h>

#include <memory>
#include <string>

class BrowserHost;

class PortalWindowWin32 {
 public:
  // What the window tells its owner, by messages posted to it with |tag| as their wParam,
  // so that they never arrive inside the browser's events or the window's own close, and an
  // owner that has closed the window meanwhile can tell a late one by its tag.
  struct Notices {
    HWND owner;
    UINT loaded;  // the top page has finished loading
    UINT closed;  // the person closed the window (not sent for the owner's own end of it)
    WPARAM tag;
  };

  // Shows the window titled "Network login: |host|" on |url|, above |notices.owner|,
  // without activating anything else or waiting for the page. Null when the window or the
  // browser control cannot be made. OLE is initialised for the window's life.
  static std::unique_ptr<PortalWindowWin32> Open(HINSTANCE instance, const std::string& url,
                                                 const std::string& host, Notices notices);
  // Destroys the window if it still exists; no notice follows.
  ~PortalWindowWin32();
  PortalWindowWin32(const PortalWindowWin32&) = delete;
  PortalWindowWin32& operator=(const PortalWindowWin32&) = delete;

 private:
  PortalWindowWin32(Notices notices, bool ole);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // The owner's modal loop knows nothing of this window: keys for the browser reach it
  // through a hook on the thread's messages while the window exists.
  static LRESULT CALLBACK KeyHook(int code, WPARAM wparam, LPARAM lparam);
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void Notify(UINT message) const;

  Notices notices_;
  bool ole_;
  HWND window_ = nullptr;
  HHOOK hook_ = nullptr;
  std::unique_ptr<BrowserHost> browser_;
  bool closing_ = false;
};

#endif  // UPLINKER_UI_PORTAL_WINDOW_WIN32_H_
