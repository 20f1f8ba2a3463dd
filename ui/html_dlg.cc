#include "ui/html_dlg.h"
// STUB
