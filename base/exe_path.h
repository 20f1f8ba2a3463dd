// The running program's own file, and the path rules of this platform.
#ifndef UPLINKER_BASE_EXE_PATH_H_
#define UPLINKER_BASE_EXE_PATH_H_

#include <string>

// What separates the directories of a path: Windows takes "\\", "/" and a drive's ":";
// elsewhere only "/" does, and the other two are ordinary characters of a file name.
constexpr char kWindowsPathSeparators[] = "\\/:";
constexpr char kPosixPathSeparators[] = "/";
#ifdef _WIN32
constexpr const char* kPathSeparators = kWindowsPathSeparators;
#else
constexpr const char* kPathSeparators = kPosixPathSeparators;
#endif

// The full path of the program's file as the system reports it; empty when it cannot say.
std::string ExecutablePath();

// The directory of |path|: everything before its last separator; "." when it has none.
std::string DirectoryOf(const std::string& path, const std::string& separators = kPathSeparators);

#endif  // UPLINKER_BASE_EXE_PATH_H_
