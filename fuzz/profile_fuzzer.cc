// The INI reader over any bytes, in memory and through a real file. Input: the section name,
// a newline, the key name, a newline, then the file's bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "settings/encoding.h"
#include "settings/profile.h"

namespace {

// One scratch file for the whole run, rewritten for every input; removed at exit.
class ScratchFile {
 public:
  ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/uplinker-fuzz-ini-XXXXXX";
    fd_ = mkstemp(path_.data());
    FUZZ_CHECK(fd_ >= 0);
  }
  ~ScratchFile() {
    close(fd_);
    unlink(path_.c_str());
  }

  void Write(const std::string& bytes) {
    FUZZ_CHECK(ftruncate(fd_, 0) == 0);
    FUZZ_CHECK(pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

ScratchFile& Scratch() {
  static ScratchFile file;
  return file;
}

void CheckCut(const std::string& text, size_t max_bytes) {
  const std::string cut = CutUtf8(text, max_bytes);
  FUZZ_CHECK(cut.size() <= max_bytes);
  FUZZ_CHECK(text.compare(0, cut.size(), cut) == 0);
  if (text.size() <= max_bytes) FUZZ_CHECK(cut == text);
  // Well-formed text loses at most the one character the cut would split.
  if (IsUtf8Structure(text)) {
    FUZZ_CHECK(IsUtf8Structure(cut));
    FUZZ_CHECK(cut.size() + 3 >= std::min(max_bytes, text.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input(data, size);
  const std::string section = input.Until('\n');
  const std::string key = input.Until('\n');
  const std::string text = input.Rest();

  std::string value;
  const bool found = FindProfileValue(text, section, key, &value);
  if (found) {
    // A value comes from one line and ends before any zero byte.
    FUZZ_CHECK(value.find('\n') == std::string::npos);
    FUZZ_CHECK(value.find('\0') == std::string::npos);
    FUZZ_CHECK(text.find(value) != std::string::npos);
  }
  for (const char* schema_key : {"WaitTime", "AlwaysOnTop", "Application"}) {
    std::string ignored;
    FindProfileValue(text, "General", schema_key, &ignored);
  }

  // The file reader must answer exactly what the in-memory rules give for the same bytes,
  // once decoded.
  Scratch().Write(text);
  const std::string def = "(default)";
  const std::string got = FileProfile().GetString(section, key, def, 2048, Scratch().path());
  std::string decoded_value;
  const bool decoded_found = FindProfileValue(SettingsFileText(text), section, key, &decoded_value);
  FUZZ_CHECK(got == CutUtf8(decoded_found ? decoded_value : def, 2047));

  for (size_t max_bytes : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5},
                           size_t{255}, text.size() / 2, text.size() ? text.size() - 1 : 0}) {
    CheckCut(text, max_bytes);
  }
  return 0;
}
