#include "settings/profile.h"

#include <cstring>
#include <string_view>

#include "base/ascii.h"

namespace {

bool EqualsNoCase(const char* a, size_t a_len, const std::string& b) {
  if (a_len != b.size()) return false;
  for (size_t i = 0; i < a_len; ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Narrows [*begin, *end) to exclude blanks on both sides.
void Trim(const char** begin, const char** end) {
  const std::string_view trimmed = ::Trim(std::string_view(*begin, *end - *begin));
  *begin = trimmed.data();
  *end = trimmed.data() + trimmed.size();
}

}  // namespace

bool FindProfileValue(const std::string& text, const std::string& section, const std::string& key,
                      std::string* value) {
  const char* p = text.data();
  const char* const text_end = p + text.size();

  bool in_section = false;
  while (p < text_end) {
    const char* line_end = static_cast<const char*>(std::memchr(p, '\n', text_end - p));
    if (line_end == nullptr) line_end = text_end;
    const char* begin = p;
    const char* end = line_end;
    p = line_end < text_end ? line_end + 1 : text_end;
    Trim(&begin, &end);
    if (begin == end || *begin == ';' || *begin == '#') continue;

    if (*begin == '[') {
      // Only the first section of the name counts, as with the system's own profile reader:
      // once it ends, a later one of the same name is not read.
      if (in_section) return false;
      // The name runs to the closing bracket; whatever follows it is ignored.
      const char* name = begin + 1;
      const char* name_end = static_cast<const char*>(std::memchr(name, ']', end - name));
      if (name_end == nullptr) name_end = end;
      Trim(&name, &name_end);
      in_section = EqualsNoCase(name, name_end - name, section);
      continue;
    }
    if (!in_section) continue;

    const char* eq = static_cast<const char*>(std::memchr(begin, '=', end - begin));
    if (eq == nullptr) continue;
    const char* key_end = eq;
    Trim(&begin, &key_end);
    if (!EqualsNoCase(begin, key_end - begin, key)) continue;

    const char* val = eq + 1;
    const char* val_end = end;
    Trim(&val, &val_end);
    if (val_end - val >= 2 && (*val == '"' || *val == '\'') && val_end[-1] == *val) {
      ++val;
      --val_end;
    }
    // A reader that fills a zero-terminated buffer sees the text only up to a NUL byte.
    const char* nul = static_cast<const char*>(std::memchr(val, '\0', val_end - val));
    if (nul != nullptr) val_end = nul;
    value->assign(val, val_end);
    return true;
  }
  return false;
}

std::string CutUtf8(const std::string& value, size_t max_bytes) {
  if (value.size() <= max_bytes) return value;
  size_t cut = max_bytes;
  // Look back over at most three continuation bytes for the lead byte of the character
  // that the cut would split. Bytes that are not UTF-8 are cut where they fall.
  for (size_t back = 0; back < 4 && back <= cut; ++back) {
    const unsigned char c = static_cast<unsigned char>(value[cut - back]);
    if ((c & 0xC0) == 0x80) {
      if (back == cut) break;
      continue;
    }
    size_t length = 1;
    if ((c & 0xE0) == 0xC0) {
      length = 2;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
    }
    // The character starting here does not end before the cut: leave all of it out.
    if (back > 0 && length > back) cut -= back;
    break;
  }
  return value.substr(0, cut);
}

bool Profile::ReadText(const std::string&, std::string* text, std::string* problem) const {
  text->clear();
  problem->clear();
  return false;
}

std::vector<ProfileLine> ProfileLines(const std::string& text) {
  std::vector<ProfileLine> lines;
  std::string section;
  size_t pos = 0;
  int number = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = ::Trim(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
    ++number;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) close = line.size();
      section = std::string(::Trim(line.substr(1, close - 1)));
      lines.push_back({ProfileLine::Kind::kSection, number, section, std::string()});
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      lines.push_back({ProfileLine::Kind::kNotKeyValue, number, section, std::string()});
      continue;
    }
    lines.push_back(
        {ProfileLine::Kind::kEntry, number, section, std::string(::Trim(line.substr(0, eq)))});
  }
  return lines;
}
