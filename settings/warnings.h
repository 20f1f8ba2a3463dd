// Warnings about the settings: a mistake in a settings source or on the command line that the
// run goes past (the reading rules decide what the value becomes), said so that it can be
// mended. The settings layer only collects them; the program prints them (standard error, the
// system log) once the settings are read.
#ifndef UPLINKER_SETTINGS_WARNINGS_H_
#define UPLINKER_SETTINGS_WARNINGS_H_

#include <string>
#include <vector>

class SettingsWarnings {
 public:
  virtual ~SettingsWarnings() = default;
  // One warning: a single line without its line end, naming the source (a file's path or
  // "command line") and the key or option it is about.
  virtual void Warn(const std::string& line) = 0;
};

// Keeps the warnings in the order they were given.
class CollectedWarnings : public SettingsWarnings {
 public:
  void Warn(const std::string& line) override { lines_.push_back(line); }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

#endif  // UPLINKER_SETTINGS_WARNINGS_H_
