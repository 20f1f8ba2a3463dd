// The message window of the helper program uplinker-message.
#ifndef UPLINKER_UI_HTML_MESSAGE_WINDOW_WEBKIT_H_
#define UPLINKER_UI_HTML_MESSAGE_WINDOW_WEBKIT_H_

struct MessageRequest;

// Runs the window for |request| (GTK started) and returns its result: 1, 2, 201, or -1
// when the window cannot be created. Transient for the request's owner window, when that
// still exists, and modal; the owner, another process's window, is not disabled here.
// Once the window is on the screen, says so on |notes| (a descriptor, -1 for none) with
// MessageShownNote.
int RunMessageWindow(const MessageRequest& request, int notes);

#endif  // UPLINKER_UI_HTML_MESSAGE_WINDOW_WEBKIT_H_
