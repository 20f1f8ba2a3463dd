// What the progress window's logic asks of the window it runs in: what the check sequence
// needs, and what the window's initialisation sets up.
#ifndef UPLINKER_UI_PROGRESS_VIEW_H_
#define UPLINKER_UI_PROGRESS_VIEW_H_

#include "check/check_view.h"

class ProgressView : public CheckView {
 public:
  // Gives the window the application icon.
  virtual void SetIcons() = 0;
  // Greys the Cancel button, and refuses every other way to cancel, for the rest of the run.
  virtual void DisableCancel() = 0;
  // Keeps the window above other windows, without activating it.
  virtual void MakeTopmost() = 0;
  // Sets the window's outer size, frame included, in pixels; no clamping.
  virtual void Resize(int width, int height) = 0;
  // Moves the window's outer top-left corner to screen pixels |x|, |y|; no clamping.
  virtual void Move(int x, int y) = 0;
};

#endif  // UPLINKER_UI_PROGRESS_VIEW_H_
