// Which key presses the message window keeps from the page.
#ifndef UPLINKER_UI_KEY_FILTER_H_
#define UPLINKER_UI_KEY_FILTER_H_

// True for N, O and P (either case) while Ctrl is held, whatever other modifiers are.
// |key| is the key's character as typed without modifiers ('n', 'N', ...) or 0.
bool SwallowKey(bool ctrl_down, unsigned key);

#endif  // UPLINKER_UI_KEY_FILTER_H_
