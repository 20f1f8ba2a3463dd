// The message window's countdown caption.
#ifndef UPLINKER_UI_COUNTDOWN_H_
#define UPLINKER_UI_COUNTDOWN_H_

#include <cstdint>
#include <string>

// |title| + " - MM:SS" for |remaining| seconds (>= 0): minutes within the hour and seconds,
// each at least two digits. Whole hours are not shown.
std::string CountdownCaption(const std::string& title, int64_t remaining);

#endif  // UPLINKER_UI_COUNTDOWN_H_
