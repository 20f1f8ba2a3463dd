#include "check/launch.h"
// STUB
std::vector<std::string> SplitCommandLine(const std::string& s) { return {s}; }
