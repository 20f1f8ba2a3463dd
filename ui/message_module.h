// The message window lives in a module of its own, loaded the first time it opens, so that
// a run that never times out never loads the web engine.
#ifndef UPLINKER_UI_MESSAGE_MODULE_H_
#define UPLINKER_UI_MESSAGE_MODULE_H_

class CAppSettings;

// The module's file name, found beside the executable or in the installed module folder.
#define UPLINKER_MESSAGE_MODULE_FILE "uplinker-message.so"
// The one symbol the module exports:
//   extern "C" int uplinker_run_message_window(const CAppSettings* settings, void* owner);
// |owner| is the progress window's GtkWindow. Runs the window modally and returns its
// result: 1, 2, 201, or -1 when the window cannot be created.
#define UPLINKER_MESSAGE_ENTRY "uplinker_run_message_window"
typedef int (*MessageWindowEntry)(const CAppSettings* settings, void* owner);

// Loads the module (once) and runs the message window. -1 when the module cannot be loaded.
int RunMessageWindowModule(const CAppSettings& settings, void* owner);

#endif  // UPLINKER_UI_MESSAGE_MODULE_H_
