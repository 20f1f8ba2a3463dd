// Real files for the settings tests: a private temporary directory and registry export
// files in each encoding.
#ifndef UPLINKER_SETTINGS_TEST_FILES_H_
#define UPLINKER_SETTINGS_TEST_FILES_H_

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "uplinker-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(const std::string& name) const { return path_ + "/" + name; }

  // Writes |bytes| to |name| (creating its directories) and returns the full path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string full = Path(name);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary | std::ios::trunc) << bytes;
    return full;
  }

 private:
  std::string path_;
};

// UTF-8 to UTF-16LE, surrogate pairs included (the input is assumed to be valid).
inline std::string Utf16Le(const std::string& utf8) {
  std::string out;
  auto unit = [&out](uint32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    size_t length;
    if (c < 0x80) {
      cp = c, length = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F, length = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F, length = 3;
    } else {
      cp = c & 0x07, length = 4;
    }
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += length;
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// The encodings a registry export file comes in.
enum class RegEncoding { kRegedit4, kV5Utf8, kV5Utf16 };

inline const char* RegEncodingName(RegEncoding encoding) {
  switch (encoding) {
    case RegEncoding::kRegedit4:
      return "REGEDIT4";
    case RegEncoding::kV5Utf8:
      return "version 5, UTF-8";
    case RegEncoding::kV5Utf16:
      return "version 5, UTF-16LE";
  }
  return "";
}

// An export file: the header for |encoding|, then |lines|, each ended with CR LF as a
// registry editor writes them.
inline std::string RegFile(RegEncoding encoding, const std::vector<std::string>& lines) {
  std::string text = encoding == RegEncoding::kRegedit4
                         ? "REGEDIT4\r\n"
                         : "Windows Registry Editor Version 5.00\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  if (encoding == RegEncoding::kV5Utf16) return "\xFF\xFE" + Utf16Le(text);
  return text;
}

// hex(N): bytes of |text| as the encoding stores text: UTF-16LE in version 5 files, the bytes
// themselves in REGEDIT4 files. |text| carries its own terminating zero when it should.
inline std::string HexText(RegEncoding encoding, const std::string& text) {
  const std::string bytes = encoding == RegEncoding::kRegedit4 ? text : Utf16Le(text);
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ',';
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

#endif  // UPLINKER_SETTINGS_TEST_FILES_H_
