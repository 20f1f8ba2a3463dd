// Resource identifiers shared by the resource script and the Win32 windows.
#ifndef UPLINKER_UI_RES_RESOURCE_H_
#define UPLINKER_UI_RES_RESOURCE_H_

#define IDD_PROGRESS 102
#define IDS_SOCKETS_FAILED 103
#define IDR_HTML_LOADING 104
#define IDR_APPICON 128
#define IDD_MESSAGE 129

// The status line's id; the C++ code has it as a constant (ui/uplinker_dlg.h).
#ifdef RC_INVOKED
#define IDC_STATUS 1000
#endif

#endif  // UPLINKER_UI_RES_RESOURCE_H_
