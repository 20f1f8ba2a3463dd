// STUB
extern "C" int uplinker_run_message_window(const void*, void*) { return -1; }
