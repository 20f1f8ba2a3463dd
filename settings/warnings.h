// Warnings about the settings: a mistake in a settings source or on the command line that the
// run goes past (the reading rules decide what the value becomes), said so that it can be
// mended. The settings layer only collects them; the program prints them (standard error, the
// system log) once the settings are read.
#ifndef UPLINKER_SETTINGS_WARNINGS_H_
#define UPLINKER_SETTINGS_WARNINGS_H_

#include <cstddef>
#include <string>
#include <utility>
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

// Passes on the first |limit| warnings about one source and counts the rest, so that a file of
// garbage or thousands of stray options give a screenful, not a flood; Finish says how many
// were left out, in one more line naming the source.
class CappedWarnings : public SettingsWarnings {
 public:
  static constexpr size_t kLimit = 20;

  CappedWarnings(SettingsWarnings& out, std::string source, size_t limit = kLimit)
      : out_(out), source_(std::move(source)), limit_(limit) {}

  void Warn(const std::string& line) override {
    if (++count_ <= limit_) out_.Warn(line);
  }
  void Finish() {
    if (count_ > limit_) {
      out_.Warn(source_ + ": " + std::to_string(count_ - limit_) + " more warnings left out");
    }
    count_ = 0;
  }

 private:
  SettingsWarnings& out_;
  std::string source_;
  size_t limit_;
  size_t count_ = 0;
};

#endif  // UPLINKER_SETTINGS_WARNINGS_H_
