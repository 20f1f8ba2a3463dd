// What both Win32 windows are built on: a dialog procedure that hands each message to the
// object that created the dialog, and timers by id that are forgotten once the window has
// ended or is destroyed, so that no expiry reaches a window on its way out.
#ifndef UPLINKER_UI_DIALOG_WIN32_H_
#define UPLINKER_UI_DIALOG_WIN32_H_

#include <windows.h>

#include <set>

class Win32Dialog {
 public:
  Win32Dialog(const Win32Dialog&) = delete;
  Win32Dialog& operator=(const Win32Dialog&) = delete;

 protected:
  Win32Dialog() = default;
  virtual ~Win32Dialog() = default;

  // The procedure to give DialogBoxParam or CreateDialogParam, with the object as the
  // parameter. Sets window_ on WM_INITDIALOG; what comes before it (WM_SETFONT) is left to
  // the system.
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  virtual INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam) = 0;

  // Starts timer |id| (again, when it runs) with period |ms|; nothing once the window ended.
  void StartTimer(unsigned id, unsigned ms);
  void StopTimer(unsigned id);
  // Whether a WM_TIMER for |id| is still wanted.
  bool TimerRunning(unsigned id) const { return timers_.count(id) != 0; }
  // Stops every timer and marks the window ended. False when it had ended already.
  bool End();
  bool ended() const { return ended_; }
  // The system destroys a window's timers with it: call on WM_DESTROY.
  void ForgetTimers() { timers_.clear(); }

  // Placement, none of which activates the window: above all windows that are not, the
  // outer size, the outer top-left corner.
  void PlaceTopmost();
  void SetOuterSize(int width, int height);
  void SetOuterPosition(int x, int y);

  HWND window_ = nullptr;

 private:
  std::set<unsigned> timers_;
  bool ended_ = false;
};

#endif  // UPLINKER_UI_DIALOG_WIN32_H_
