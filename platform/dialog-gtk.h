// Forwards to the dialog base's new place for the one file that still names the old one
// (ui/html/message_window-webkit.cc, being replaced on another branch). Delete this file,
// and with it platform/, once nothing includes it.
#include "ui/dialog-gtk.h"
