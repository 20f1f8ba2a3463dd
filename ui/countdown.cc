/*
 * Derives the clock suffix by integer division and appends it to the title.
 */
#include "ui/countdown.h"

#include <cstdio>

std::string CountdownCaption(const std::string& title, int64_t remaining) {
  // For 3725: 62 - 60 = 2 minutes.
  const long long minutes = remaining / 60 - 60 * (remaining / 3600);
  const long long seconds = remaining - 60 * (remaining / 60);
  char text[64];
  snprintf(text, sizeof(text), " - %.2lld:%.2lld", minutes, seconds);
  return title + text;
}
