#include "settings/registry.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "settings/encoding.h"

namespace {

constexpr char kHeader4[] = "REGEDIT4";
constexpr char kHeader5[] = "Windows Registry Editor Version 5.00";

// |text| begins with the lower-case |prefix|, in any case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(text[i]) != prefix[i]) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A comma-separated list of hex bytes ("41,00,42"). Blanks around bytes and empty items
// (a trailing comma) are allowed.
bool ParseHexList(std::string_view list, std::string* bytes) {
  bytes->clear();
  bytes->reserve(list.size() / 3 + 1);
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string_view item = Trim(list.substr(pos, comma - pos));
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
bool ParseQuoted(std::string_view text, size_t* pos, std::string* out) {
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

bool RestIsBlank(std::string_view text, size_t pos) {
  for (; pos < text.size(); ++pos) {
    if (!IsBlank(text[pos])) return false;
  }
  return true;
}

// The data after '=': a string, dword:, hex: or hex(N):. False for anything malformed, which
// then does not become a value.
bool ParseData(std::string_view data, bool utf16_text, RegValue* value) {
  if (!data.empty() && data[0] == '"') {
    size_t pos = 0;
    std::string text;
    if (!ParseQuoted(data, &pos, &text) || !RestIsBlank(data, pos)) return false;
    value->type = RegType::kSz;
    value->data = std::move(text);
    value->data.push_back('\0');
    return true;
  }
  if (StartsWithNoCase(data, "dword:")) {
    const std::string_view digits = Trim(data.substr(6));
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
  if (!StartsWithNoCase(data, "hex")) return false;
  size_t pos = 3;
  unsigned long kind = 3;  // plain "hex:" is binary data
  if (pos < data.size() && data[pos] == '(') {
    const size_t close = data.find(')', pos);
    if (close == std::string_view::npos || close == pos + 1 || close - pos - 1 > 8) return false;
    kind = 0;
    for (size_t i = pos + 1; i < close; ++i) {
      const int digit = HexDigit(data[i]);
      if (digit < 0) return false;
      kind = kind * 16 + static_cast<unsigned long>(digit);
    }
    pos = close + 1;
  }
  if (pos >= data.size() || data[pos] != ':') return false;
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

// The lines of a text one after the other, each without its LF, in place.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Next(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    *line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Removes the key |path| (lower-cased) and every key below it.
void DeleteKey(const std::string& path, RegKeys* keys) {
  keys->erase(path);
  const std::string below = path + '\\';
  auto it = keys->lower_bound(below);
  while (it != keys->end() && it->first.compare(0, below.size(), below) == 0) {
    it = keys->erase(it);
  }
}

std::string RootPrefix(RegRoot root) {
  return root == RegRoot::kLocalMachine ? "hkey_local_machine\\" : "hkey_current_user\\";
}

// A key of a parsed file; it shares the file's keys, so it may outlive whoever opened it.
class RegFileKey : public RegistryKey {
 public:
  RegFileKey(std::shared_ptr<const RegKeys> keys, const std::map<std::string, RegValue>* values)
      : keys_(std::move(keys)), values_(values) {}

  bool Query(const std::string& name, size_t buffer_size, RegType* type,
             std::string* data) const override {
    const auto it = values_->find(AsciiLower(name));
    if (it == values_->end() || it->second.data.size() > buffer_size) return false;
    *type = it->second.type;
    *data = it->second.data;
    return true;
  }

 private:
  std::shared_ptr<const RegKeys> keys_;
  const std::map<std::string, RegValue>* values_;
};

}  // namespace

bool ParseRegFile(const std::string& bytes, RegKeys* keys) {
  keys->clear();
  const std::string text = SettingsFileText(bytes);
  LineReader lines(text);
  std::string_view line;
  if (!lines.Next(&line)) return false;
  const std::string_view header = Trim(line);
  bool utf16_text;
  if (header == kHeader5) {
    utf16_text = true;
  } else if (header == kHeader4) {
    utf16_text = false;
  } else {
    return false;
  }

  std::map<std::string, RegValue>* current = nullptr;
  std::string joined;
  while (lines.Next(&line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.rfind(']');
      const std::string_view path = Trim(
          line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      current = nullptr;
      if (path.empty()) continue;
      if (path[0] == '-') {
        // "[-key]" deletes the key and its subkeys as far as the file has made them; a later
        // "[key]" makes it anew. What follows the deletion belongs to no key.
        DeleteKey(AsciiLower(Trim(path.substr(1))), keys);
      } else {
        current = &(*keys)[AsciiLower(path)];
      }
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
    std::string_view data = Trim(line.substr(pos + 1));
    // Hex lists go on over the next lines while a line ends with a backslash.
    if (StartsWithNoCase(data, "hex") && !data.empty() && data.back() == '\\') {
      joined.assign(data);
      std::string_view next;
      while (!joined.empty() && joined.back() == '\\' && lines.Next(&next)) {
        joined.pop_back();
        joined.append(Trim(next));
      }
      data = joined;
    }
    // The default value ("@") has no name a setting could ask for.
    if (is_default || current == nullptr) continue;
    if (data == "-") {
      // "name"=- deletes the value given earlier; a later line may give it again.
      current->erase(AsciiLower(name));
      continue;
    }
    RegValue value;
    if (!ParseData(data, utf16_text, &value)) continue;
    (*current)[AsciiLower(name)] = std::move(value);
  }
  return true;
}

std::unique_ptr<RegistryKey> OpenParsedRegKey(const std::shared_ptr<const RegKeys>& keys,
                                              RegRoot root, const std::string& subkey) {
  if (!keys) return nullptr;
  const auto it = keys->find(RootPrefix(root) + AsciiLower(subkey));
  if (it == keys->end()) return nullptr;
  return std::make_unique<RegFileKey>(keys, &it->second);
}

void ListRegValues(const RegKeys& keys, RegRoot root, const std::string& prefix,
                   const std::function<void(const std::string&, const std::string&)>& each) {
  const std::string base = RootPrefix(root) + AsciiLower(prefix);
  for (auto it = keys.lower_bound(base); it != keys.end(); ++it) {
    if (it->first.compare(0, base.size(), base) != 0) break;
    std::string subkey = it->first.substr(base.size());
    if (!subkey.empty()) {
      if (subkey[0] != '\\') continue;  // a sibling whose name merely begins the same
      subkey.erase(0, 1);
    }
    for (const auto& value : it->second) each(subkey, value.first);
  }
}

std::string Registry::Where(RegRoot root) const {
  return std::string(root == RegRoot::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER") +
         "\\Software\\Velmora\\Uplinker";
}

bool Registry::Readable(RegRoot, const std::string&) const {
  return false;
}

void Registry::ListValues(
    RegRoot, const std::string&,
    const std::function<void(const std::string&, const std::string&)>&) const {}

std::unique_ptr<RegistryKey> OpenRegKey(const std::string& file_bytes, RegRoot root,
                                        const std::string& subkey) {
  auto keys = std::make_shared<RegKeys>();
  if (!ParseRegFile(file_bytes, keys.get())) return nullptr;
  return OpenParsedRegKey(keys, root, subkey);
}

namespace {

// The XDG base directories must be absolute; anything else is to be ignored.
bool IsAbsolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

}  // namespace

std::string MachineRegistryFileFrom(const char* xdg_config_dirs,
                                    const std::function<bool(const std::string&)>& exists) {
  constexpr char kName[] = "/velmora/uplinker.reg";
  std::string first;
  if (xdg_config_dirs != nullptr) {
    const std::string_view list = xdg_config_dirs;
    size_t pos = 0;
    while (pos <= list.size()) {
      size_t colon = list.find(':', pos);
      if (colon == std::string_view::npos) colon = list.size();
      const std::string entry(list.substr(pos, colon - pos));
      pos = colon + 1;
      if (!IsAbsolute(entry.c_str())) continue;
      const std::string candidate = entry + kName;
      if (exists(candidate)) return candidate;
      if (first.empty()) first = candidate;
    }
  }
  // Unset, empty or without an absolute entry: the default directory alone.
  return first.empty() ? std::string("/etc/xdg") + kName : first;
}

std::string UserRegistryFileFrom(const char* xdg_config_home, const char* home,
                                 const std::function<std::string()>& passwd_home) {
  if (IsAbsolute(xdg_config_home)) return std::string(xdg_config_home) + "/velmora/uplinker.reg";
  std::string base = IsAbsolute(home) ? std::string(home) : passwd_home();
  if (!IsAbsolute(base.c_str())) return std::string();
  return base + "/.config/velmora/uplinker.reg";
}
