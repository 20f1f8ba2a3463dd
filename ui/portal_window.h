// The captive-portal login window's rules (General/PortalLogin): a kiosk's view of the
// portal's own pages and nothing else. The window itself runs in the helper program
// (ui/html/portal_window-webkit.cc); what it decides is here, without the web engine.
#ifndef UPLINKER_UI_PORTAL_WINDOW_H_
#define UPLINKER_UI_PORTAL_WINDOW_H_

#include <map>
#include <string>
#include <vector>

// "Network login: HOST", the window's title.
std::string PortalWindowTitle(const std::string& host);

// Whether |url| may load as a document in any of the window's frames: http: and https:
// (scheme in any case), and about:blank, which every new frame starts with. Everything
// else (file:, data:, javascript:, blob:, other about: pages, no scheme at all) is refused.
bool PortalMayLoad(const std::string& url);

// Whether a response with the Content-Disposition header |disposition| is one to save
// rather than show: its type is "attachment", in any case, alone or before parameters.
bool IsAttachment(const std::string& disposition);

// Where the window's traffic goes: the proxies the URL check's library takes from the same
// environment, so that the portal's pages come the way its answers came. Proxies without a
// scheme are HTTP proxies, as the library reads them.
struct PortalProxy {
  // False: straight to every host (never the desktop's own proxy settings).
  bool custom = false;
  std::string http;   // for http: URLs; empty: |all|
  std::string https;  // for https: URLs; empty: |all|
  std::string all;    // for any other, and the two above when they are unset
  // Hosts reached without a proxy (no_proxy's entries, blanks trimmed).
  std::vector<std::string> ignore;
};
// From the variables in |env|: http_proxy (never HTTP_PROXY, which a CGI script's client can
// set), https_proxy or HTTPS_PROXY, all_proxy or ALL_PROXY, no_proxy or NO_PROXY, the lower
// case first; an empty value counts as unset. No proxy at all when none is set, or no_proxy
// is "*".
PortalProxy PortalProxyFrom(const std::map<std::string, std::string>& env);

// The window's size on a work area of |area_width| x |area_height| pixels: 900 x 700, less
// where that would not fit with room for the window manager's frame. An area of no size
// (not known) gives 900 x 700.
struct PortalSize {
  int width;
  int height;
};
PortalSize PortalWindowSize(int area_width, int area_height);

// What the helper writes on its notes socket each time a page has finished loading in the
// view; TakePortalLoads takes every whole line from the front of |notes| and returns how
// many of them were that note (any other line is dropped; a part line stays for the rest).
extern const char kPortalLoadedNote[];  // "loaded\n"
int TakePortalLoads(std::string& notes);

#endif  // UPLINKER_UI_PORTAL_WINDOW_H_
