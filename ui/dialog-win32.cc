/*
 * Routes dialog messages to the owning object through a pointer kept in the window's DWLP_USER
 * slot, and tracks running timers in a set that ending the dialog empties.
 */
#include "ui/dialog-win32.h"

INT_PTR CALLBACK Win32Dialog::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Win32Dialog* self;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Win32Dialog*>(lparam);
    SetWindowLongPtrA(window, DWLP_USER, lparam);
    self->window_ = window;
  } else {
    self = reinterpret_cast<Win32Dialog*>(GetWindowLongPtrA(window, DWLP_USER));
  }
  return self ? self->OnMessage(message, wparam, lparam) : FALSE;
}

void Win32Dialog::StartTimer(unsigned id, unsigned ms) {
  if (ended_) return;
  // Reusing an id replaces the system timer, and the set still holds it once; a failed start is
  // not recorded.
  if (::SetTimer(window_, id, ms, nullptr) != 0) timers_.insert(id);
}

void Win32Dialog::StopTimer(unsigned id) {
  // KillTimer leaves an already posted WM_TIMER in the queue; erasing the id lets TimerRunning
  // reject it.
  if (timers_.erase(id) != 0) ::KillTimer(window_, id);
}

bool Win32Dialog::End() {
  if (ended_) return false;
  ended_ = true;
  for (unsigned id : timers_) ::KillTimer(window_, id);
  timers_.clear();
  return true;
}

void Win32Dialog::PlaceTopmost() {
  SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

void Win32Dialog::SetOuterSize(int width, int height) {
  SetWindowPos(window_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Dialog::SetOuterPosition(int x, int y) {
  SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
