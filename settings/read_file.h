// Reading a settings source (an INI file or a registry export file) into memory.
#ifndef UPLINKER_SETTINGS_READ_FILE_H_
#define UPLINKER_SETTINGS_READ_FILE_H_

#include <cstddef>
#include <string>

// Settings files are small; anything past this many bytes is not read, so that a huge or
// endless file cannot hold up start-up or exhaust memory.
constexpr size_t kSettingsFileCap = 16 * 1024 * 1024;

// Reads at most |cap| bytes of the regular file at |path| into |*bytes| (the rest of a
// longer file is ignored). False when the file is missing, unreadable, or not a regular
// file (a directory, a FIFO, a device), so that reading never blocks.
bool ReadSettingsFile(const std::string& path, size_t cap, std::string* bytes);

// Why ReadSettingsFile would fail for |path|, in words that follow the path ("does not
// exist", "is a directory", "is not a regular file", "cannot be read: <reason>"); empty when
// it is a regular file that can be opened for reading.
std::string SettingsFileProblem(const std::string& path);

#endif  // UPLINKER_SETTINGS_READ_FILE_H_
