// What a process does when its display connection breaks (the X server or the Wayland
// compositor went, or its window was killed): end at once, since nothing of the run can go
// on without the display, and never with the toolkit's own code 1, which reads as success.
#ifndef UPLINKER_UI_DISPLAY_WATCH_GTK_H_
#define UPLINKER_UI_DISPLAY_WATCH_GTK_H_

enum class DisplayLoss {
  // The program: one line on standard error, exit 255 (-1). Nothing is started and no
  // failure action follows.
  kSayAndEndTheRun,
  // The message window's helper: exit kHelperLostDisplay without a word; the program says it.
  kEndTheHelper,
};

// The progress window was destroyed by another client of the display (an X client's
// XDestroyWindow): the run ends as for kSayAndEndTheRun, with a line that says so.
[[noreturn]] void EndForDestroyedWindow();

// Installs the watch on the default display, once GTK has opened it.
void WatchDisplayConnection(DisplayLoss what);

#endif  // UPLINKER_UI_DISPLAY_WATCH_GTK_H_
