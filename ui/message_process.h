// The message window runs in a helper program of its own, uplinker-message, started when the
// window opens: the web engine never runs in the program's process, and an abort or a hang
// of the engine ends only the helper, after which the run goes on as for the close box.
#ifndef UPLINKER_UI_MESSAGE_PROCESS_H_
#define UPLINKER_UI_MESSAGE_PROCESS_H_

#include <gtk/gtk.h>

#include <functional>
#include <string>

class CAppSettings;

// Runs the message window for |settings| with |owner| (the progress window, may be null)
// as its owner and returns its result: 1, 2 or 201 as the window ended, -1 when the helper
// could not create it. 201 at once, without starting the helper, when Message/ErrorURL is
// empty. A helper that cannot be started, dies from a signal or exits with a status that is
// no result gives 2, and so does one still running Message/Timer + 5 s after its start (with
// Message/Timer > 0), which is then killed; each of these writes one line to standard error.
//
// While the helper runs, |owner| is insensitive (its handlers ignore input, as for a modal
// window of its own), a minimise of it is undone, and the main loop runs nested, so the
// program's windows keep drawing. The helper's processes, the web engine's among them, are
// killed when it has ended, and the helper dies with the program.
//
// Each click on the page's Retry element calls |on_retry| (when given) from the main loop;
// the window stays. It may end the window (EndMessageProcess) or update it.
int RunMessageProcess(const CAppSettings& settings, GtkWindow* owner,
                      const std::string& report = std::string(),
                      std::function<void()> on_retry = nullptr);

// Ends the helper that RunMessageProcess runs for |owner|, if there is one (a stop request
// while the message window shows, or the checks passed under it): RunMessageProcess then
// returns 2 and says nothing.
void EndMessageProcess(GtkWindow* owner);

// Gives the page of the message window that RunMessageProcess runs for |owner| the run's
// |report| anew (window.uplinker and an "uplinker-update" event); nothing when none runs.
// Never waits on the helper: what the socket does not take at once is written as it takes
// more, and of the updates that wait only the latest is kept.
void UpdateMessageProcess(GtkWindow* owner, const std::string& report);

#endif  // UPLINKER_UI_MESSAGE_PROCESS_H_
