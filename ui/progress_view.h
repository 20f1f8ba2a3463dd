// What the progress window's logic asks of the window it runs in.
#ifndef UPLINKER_UI_PROGRESS_VIEW_H_
#define UPLINKER_UI_PROGRESS_VIEW_H_

#include <string>

class CAppSettings;

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  // Gives the window the application icon.
  virtual void SetIcons() = 0;
  // Shows |text| on the status line.
  virtual void SetStatus(const std::string& text) = 0;
  // Greys the Cancel button, and refuses every other way to cancel, for the rest of the run.
  virtual void DisableCancel() = 0;
  // Keeps the window above other windows, without activating it.
  virtual void MakeTopmost() = 0;
  // Sets the window's outer size, frame included, in pixels; no clamping.
  virtual void Resize(int width, int height) = 0;
  // Moves the window's outer top-left corner to screen pixels |x|, |y|; no clamping.
  virtual void Move(int x, int y) = 0;
  // Starts timer |id| with a period of |ms|; each expiry reaches OnTimer(id). Expiries that
  // fall due while OnTimer still runs are dropped, never queued.
  virtual void SetTimer(unsigned id, unsigned ms) = 0;
  virtual void KillTimer(unsigned id) = 0;
  // Ends the modal run with |result| once the current handler returns.
  virtual void EndDialog(int result) = 0;
  // Called inside a tick, before each probe and once after the last. Handles what waits for
  // the window now, without waiting for more: the input that arrived while the last probe
  // blocked (a Cancel among it takes effect here) and the drawing of the status line, which
  // is on the screen when this returns. Never starts a tick. Returns false once the window
  // has ended. No default: a view that wraps another must pass this on.
  virtual bool HandlePendingInput() = 0;
  // Runs the message window modally with this window as its disabled owner. Returns its
  // result, or -1 when it cannot be created.
  virtual int RunMessageWindow(const CAppSettings& settings) = 0;
};

#endif  // UPLINKER_UI_PROGRESS_VIEW_H_
