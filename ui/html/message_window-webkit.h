// The message window of the helper program uplinker-message.
#ifndef UPLINKER_UI_HTML_MESSAGE_WINDOW_WEBKIT_H_
#define UPLINKER_UI_HTML_MESSAGE_WINDOW_WEBKIT_H_

#include <string>

struct MessageRequest;

// Runs the window for |request| (GTK started) and returns its result: 1, 2, 201, or -1
// when the window cannot be created. Transient for the request's owner window, when that
// still exists, and modal; the owner, another process's window, is not disabled here.
// |channel| is the program's socket (-1 for none): once the window is on the screen it says
// so there with MessageShownNote, and each click on the page's Retry element with
// kMessageRetryNote. The update frames that the program sends on it, starting with the
// bytes in |pending| already read after the request, give the page the report anew
// (ReportUpdateScript); garbage on the channel ends the reading, never the window.
int RunMessageWindow(const MessageRequest& request, int channel, std::string pending);

#endif  // UPLINKER_UI_HTML_MESSAGE_WINDOW_WEBKIT_H_
