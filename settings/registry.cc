#include "settings/registry.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr char kHeader4[] = "REGEDIT4";
constexpr char kHeader5[] = "Windows Registry Editor Version 5.00";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool StartsWith(const std::string& text, size_t pos, const char* prefix) {
  return text.compare(pos, std::char_traits<char>::length(prefix), prefix) == 0;
}

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16LE to UTF-8. Zero units become zero bytes; an unpaired surrogate becomes U+FFFD; an
// odd last byte is dropped.
std::string Utf16LeToUtf8(const char* bytes, size_t size) {
  std::string out;
  out.reserve(size);
  const size_t units = size / 2;
  auto unit = [bytes](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8;
  };
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    AppendUtf8(u, &out);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A comma-separated list of hex bytes ("41,00,42"). Blanks around bytes and empty items
// (a trailing comma) are allowed.
bool ParseHexList(const std::string& list, std::string* bytes) {
  bytes->clear();
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    const std::string item = Trim(list.substr(pos, comma - pos));
    pos = comma + 1;
    if (item.empty()) continue;
    if (item.size() > 2) return false;
    int value = 0;
    for (char c : item) {
      const int digit = HexDigit(c);
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    bytes->push_back(static_cast<char>(value));
  }
  return true;
}

// Reads a double-quoted string starting at text[*pos] == '"', with \" and \\ as escapes
// (any other backslash is kept as it is). Leaves *pos after the closing quote.
bool ParseQuoted(const std::string& text, size_t* pos, std::string* out) {
  out->clear();
  size_t i = *pos + 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
      out->push_back(text[i + 1]);
      i += 2;
      continue;
    }
    out->push_back(c);
    ++i;
  }
  return false;
}

bool RestIsBlank(const std::string& text, size_t pos) {
  for (; pos < text.size(); ++pos) {
    if (!IsBlank(text[pos])) return false;
  }
  return true;
}

// The data after '=': a string, dword:, hex: or hex(N):. False for a deletion ("-") and
// for anything malformed, which then does not become a value.
bool ParseData(const std::string& data, bool utf16_text, RegValue* value) {
  if (!data.empty() && data[0] == '"') {
    size_t pos = 0;
    std::string text;
    if (!ParseQuoted(data, &pos, &text) || !RestIsBlank(data, pos)) return false;
    value->type = RegType::kSz;
    value->data = text + '\0';
    return true;
  }
  const std::string lower = Lower(data);
  if (StartsWith(lower, 0, "dword:")) {
    const std::string digits = Trim(data.substr(6));
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t number = 0;
    for (char c : digits) {
      const int digit = HexDigit(c);
      if (digit < 0) return false;
      number = number * 16 + static_cast<uint32_t>(digit);
    }
    value->type = RegType::kOther;
    value->data.clear();
    for (int i = 0; i < 4; ++i)
      value->data.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
    return true;
  }
  if (!StartsWith(lower, 0, "hex")) return false;
  size_t pos = 3;
  unsigned long kind = 3;  // plain "hex:" is binary data
  if (pos < lower.size() && lower[pos] == '(') {
    const size_t close = lower.find(')', pos);
    if (close == std::string::npos || close == pos + 1 || close - pos - 1 > 8) return false;
    kind = 0;
    for (size_t i = pos + 1; i < close; ++i) {
      const int digit = HexDigit(lower[i]);
      if (digit < 0) return false;
      kind = kind * 16 + static_cast<unsigned long>(digit);
    }
    pos = close + 1;
  }
  if (pos >= lower.size() || lower[pos] != ':') return false;
  std::string bytes;
  if (!ParseHexList(data.substr(pos + 1), &bytes)) return false;
  if (kind == 1 || kind == 2) {
    value->type = kind == 1 ? RegType::kSz : RegType::kExpandSz;
    if (utf16_text) {
      // Half a UTF-16 unit cannot be told apart from a terminated or unterminated text.
      if (bytes.size() % 2 != 0) return false;
      bytes = Utf16LeToUtf8(bytes.data(), bytes.size());
    }
  } else {
    value->type = RegType::kOther;
  }
  value->data = std::move(bytes);
  return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

std::string RootPrefix(RegRoot root) {
  return root == RegRoot::kLocalMachine ? "hkey_local_machine\\" : "hkey_current_user\\";
}

class RegFileKey : public RegistryKey {
 public:
  explicit RegFileKey(std::map<std::string, RegValue> values) : values_(std::move(values)) {}

  bool Query(const std::string& name, size_t buffer_size, RegType* type,
             std::string* data) const override {
    const auto it = values_.find(Lower(name));
    if (it == values_.end() || it->second.data.size() > buffer_size) return false;
    *type = it->second.type;
    *data = it->second.data;
    return true;
  }

 private:
  std::map<std::string, RegValue> values_;
};

}  // namespace

bool ParseRegFile(const std::string& bytes, RegKeys* keys) {
  keys->clear();
  std::string text;
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    text = Utf16LeToUtf8(bytes.data() + 2, bytes.size() - 2);
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text = bytes.substr(3);
  } else {
    text = bytes;
  }
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.empty()) return false;
  const std::string header = Trim(lines[0]);
  bool utf16_text;
  if (header == kHeader5) {
    utf16_text = true;
  } else if (header == kHeader4) {
    utf16_text = false;
  } else {
    return false;
  }

  std::map<std::string, RegValue>* current = nullptr;
  for (size_t n = 1; n < lines.size(); ++n) {
    std::string line = Trim(lines[n]);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.rfind(']');
      const std::string path =
          Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // "[-...]" deletes a key on import; here it names no key to read values into.
      current = (path.empty() || path[0] == '-') ? nullptr : &(*keys)[Lower(path)];
      continue;
    }
    if (line[0] != '"' && line[0] != '@') continue;

    std::string name;
    size_t pos = 0;
    const bool is_default = line[0] == '@';
    if (is_default) {
      pos = 1;
    } else if (!ParseQuoted(line, &pos, &name)) {
      continue;
    }
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != '=') continue;
    std::string data = Trim(line.substr(pos + 1));
    // Hex lists go on over the next lines while a line ends with a backslash.
    if (StartsWith(Lower(data), 0, "hex")) {
      while (!data.empty() && data.back() == '\\' && n + 1 < lines.size()) {
        data.pop_back();
        data += Trim(lines[++n]);
      }
    }
    RegValue value;
    // The default value ("@") has no name a setting could ask for.
    if (is_default || current == nullptr || !ParseData(data, utf16_text, &value)) continue;
    (*current)[Lower(name)] = std::move(value);
  }
  return true;
}

std::unique_ptr<RegistryKey> OpenRegKey(const std::string& file_bytes, RegRoot root,
                                        const std::string& subkey) {
  RegKeys keys;
  if (!ParseRegFile(file_bytes, &keys)) return nullptr;
  const auto it = keys.find(RootPrefix(root) + Lower(subkey));
  if (it == keys.end()) return nullptr;
  return std::make_unique<RegFileKey>(it->second);
}

namespace {

// The XDG base directories must be absolute; anything else is to be ignored.
bool IsAbsolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

}  // namespace

std::string MachineRegistryFileFrom(const char* xdg_config_dirs) {
  std::string dir = "/etc/xdg";
  if (xdg_config_dirs != nullptr) {
    const std::string list = xdg_config_dirs;
    size_t pos = 0;
    while (pos <= list.size()) {
      size_t colon = list.find(':', pos);
      if (colon == std::string::npos) colon = list.size();
      const std::string entry = list.substr(pos, colon - pos);
      pos = colon + 1;
      if (IsAbsolute(entry.c_str())) {
        dir = entry;
        break;
      }
    }
  }
  return dir + "/velmora/uplinker.reg";
}

std::string UserRegistryFileFrom(const char* xdg_config_home, const char* home,
                                 const std::function<std::string()>& passwd_home) {
  if (IsAbsolute(xdg_config_home)) return std::string(xdg_config_home) + "/velmora/uplinker.reg";
  std::string base = IsAbsolute(home) ? std::string(home) : passwd_home();
  if (!IsAbsolute(base.c_str())) return std::string();
  return base + "/.config/velmora/uplinker.reg";
}
