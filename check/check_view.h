// What the check sequence asks of the window it runs in. The sequence never blocks the
// window: its probes answer later from the window's main loop, which meanwhile draws, takes
// input and delivers the timers.
#ifndef UPLINKER_CHECK_CHECK_VIEW_H_
#define UPLINKER_CHECK_CHECK_VIEW_H_

#include <string>

class CAppSettings;

class CheckView {
 public:
  virtual ~CheckView() = default;
  // Shows |text| on the status line.
  virtual void SetStatus(const std::string& text) = 0;
  // Starts timer |id| with a period of |ms|; each expiry reaches OnTimer(id). Expiries that
  // fall due while OnTimer still runs are dropped, never queued.
  virtual void SetTimer(unsigned id, unsigned ms) = 0;
  virtual void KillTimer(unsigned id) = 0;
  // Ends the modal run with |result| once the current handler returns.
  virtual void EndDialog(int result) = 0;
  // Runs the message window modally with this window as its disabled owner. Returns its
  // result, -1 when it cannot be created, or kMessageWindowLostDisplay. While it shows, the
  // main loop goes on delivering the timers that still run, the probes' answers, network
  // changes, the page's Retry clicks (CCheckSequence::OnRetry) and the portal window's news.
  virtual int RunMessageWindow(const CAppSettings& settings) = 0;
  // Closes the message window that RunMessageWindow runs, if one shows, without a failure
  // action: RunMessageWindow then returns soon after (its result no longer counts; the run
  // has ended). The sequence calls it when the checks passed under the page.
  virtual void CloseMessageWindow() {}
  // Gives the page of the message window that shows the run's report anew: window.uplinker
  // becomes |report| and the page receives an "uplinker-update" event. Nothing when no
  // message window shows or it cannot be reached.
  virtual void UpdateMessageWindow(const std::string& /*report*/) {}
  // Opens the portal window on |url| without waiting for it, titled "Network login: HOST"
  // with |host|, over this window (General/PortalLogin). False when it cannot be opened.
  // While it is open each page that finishes loading in it reaches
  // CCheckSequence::OnPortalLoaded; its end by any other way than ClosePortalWindow (the
  // person closed it, its process died) reaches CCheckSequence::OnPortalClosed, once. At
  // most one is open.
  virtual bool OpenPortalWindow(const std::string& /*url*/, const std::string& /*host*/,
                                const CAppSettings& /*settings*/) {
    return false;
  }
  // Closes the portal window if one is open; OnPortalClosed does not follow.
  virtual void ClosePortalWindow() {}
  // Told at a time-out, before the message window runs: the run's report as JSON (what the
  // error page gets as window.uplinker; empty when the run keeps none) and the verdict on
  // one line ("ResolveHost: The name server does not know the name. (Name or service not
  // known)"; empty when there is none). Views that show neither keep the default.
  virtual void SetVerdict(const std::string& /*report*/, const std::string& /*line*/) {}
  // Hands the input and the stop requests that have reached the program but not yet their
  // handlers (a key press or click still in the display connection, a signal not yet taken
  // from the main loop) to those handlers now, before this returns. The sequence calls it as
  // the last step before it acts on the system, so that what came first wins. Nothing more
  // is dispatched: no timer, no probe answer.
  virtual void TakePendingInput() {}
};

// The message window lost its display while it showed (the window was killed, the display
// server went): the run ends with -1, and no failure action follows, as when the progress
// window loses its own.
constexpr int kMessageWindowLostDisplay = -2;

#endif  // UPLINKER_CHECK_CHECK_VIEW_H_
