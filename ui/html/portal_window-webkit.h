// The captive-portal login window of the helper program uplinker-message.
#ifndef UPLINKER_UI_HTML_PORTAL_WINDOW_WEBKIT_H_
#define UPLINKER_UI_HTML_PORTAL_WINDOW_WEBKIT_H_

struct PortalRequest;

// Runs the window for |request| (GTK started) until the person closes it, and returns 0;
// 1 when it cannot be created. It is transient for the request's owner window when that
// still exists, never modal. Each page that finishes loading in it is told on |notes|
// with kPortalLoadedNote (-1: nowhere).
//
// A kiosk's view: only http:, https: and about:blank documents load in its frames; no
// downloads, no second window (new-window requests load in the same view), no printing,
// file chooser, full screen, context menu or developer tools; storage lasts as long as the
// window; traffic follows the URL check's proxy variables (ui/portal_window.h); a page whose
// certificate fails is not shown, and cannot be accepted.
int RunPortalWindow(const PortalRequest& request, int notes);

#endif  // UPLINKER_UI_HTML_PORTAL_WINDOW_WEBKIT_H_
