// The whole file put in place on Windows: written to a temporary file beside it, then moved
// over it with MoveFileEx, which replaces the old file in one step on the same volume.
// Paths are in the program's ANSI code page, as every path of this build is.
#include <windows.h>

#include <algorithm>
#include <string>

#include "base/atomic_file.h"

namespace {

std::string LastError() {
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD size = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = size ? std::string(text, size) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) {
    out.pop_back();
  }
  return out;
}

// Closes the handle, and removes the temporary file unless it was moved into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string name)
      : name_(std::move(name)),
        handle_(CreateFileA(name_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~TemporaryFile() {
    Close();
    if (!kept_) DeleteFileA(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE handle() const { return handle_; }
  bool Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }
  void Keep() { kept_ = true; }

 private:
  std::string name_;
  HANDLE handle_;
  bool kept_ = false;
};

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& why) {
  const std::string name = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
  TemporaryFile temporary(name);
  if (!temporary.ok()) {
    why = LastError();
    return false;
  }
  size_t written = 0;
  while (written < text.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - written, 1 << 20));
    if (!WriteFile(temporary.handle(), text.data() + written, chunk, &n, nullptr) || n == 0) {
      why = LastError();
      return false;
    }
    written += n;
  }
  if (!temporary.Close() || !MoveFileExA(name.c_str(), path.c_str(),
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    why = LastError();
    return false;
  }
  temporary.Keep();
  return true;
}
