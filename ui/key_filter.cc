/*
 * Matches exact characters, so any other key value reaches the page.
 */
#include "ui/key_filter.h"

bool SwallowKey(bool ctrl_down, unsigned key) {
  if (!ctrl_down) return false;
  switch (key) {
    case 'n':
    case 'N':
    case 'o':
    case 'O':
    case 'p':
    case 'P':
      return true;
    default:
      return false;
  }
}
