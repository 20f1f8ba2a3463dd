// The system's web browser control, hosted in a window through its OLE interfaces.
#ifndef UPLINKER_UI_BROWSER_HOST_WIN32_H_
#define UPLINKER_UI_BROWSER_HOST_WIN32_H_

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

class HostSite;

class BrowserHost {
 public:
  // Called with the id of the innermost element of every click on the top page, from the
  // moment the page has finished loading until the browser leaves it.
  using ClickHandler = std::function<void(const std::string& id)>;

  struct Options {
    ClickHandler on_click;
    // Called each time the top page has finished loading (frames inside it do not count).
    // The host may run scripts in it from here.
    std::function<void()> on_loaded;
    // The web alone, for pages nobody vouches for: documents load in the top page and its
    // frames only from http: and https: (and about:blank, which every new frame starts
    // with); a second window that a page opens loads in this one instead, under the same
    // rule; files are never saved.
    bool web_only = false;
  };

  // Creates the control in |parent|'s client area, showing no 3-D border and allowing
  // scroll bars, with no context menu and with Ctrl+N, Ctrl+O and Ctrl+P kept from it. Null
  // when the system has no browser control to offer. The caller keeps COM initialised on
  // this thread for the host's whole life.
  static std::unique_ptr<BrowserHost> Create(HWND parent, Options options);
  ~BrowserHost();
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  // Starts loading |url| (any address the browser opens, res:// included); does not wait.
  void Navigate(const std::string& url);
  // Places the control over |area| of the parent's client area.
  void Place(const RECT& area);
  // Offers a message of the modal loop to the browser's keyboard handling first. True when
  // the browser has dealt with it and it must not be dispatched.
  bool TranslateAccelerator(MSG* message);
  // Runs |script| (JavaScript) in the top page's window, as the page's own scripts run.
  // False when no page is there to run it, or the engine refused it.
  bool RunScript(const std::string& script);

 private:
  explicit BrowserHost(HostSite* site) : site_(site) {}
  HostSite* site_;
};

#endif  // UPLINKER_UI_BROWSER_HOST_WIN32_H_
