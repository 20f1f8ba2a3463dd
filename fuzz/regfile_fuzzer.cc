// The registry export reader over any bytes, as the file is read: both headers, UTF-8 and
// UTF-16LE, then the keys opened and queried as the settings reader does.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "settings/registry.h"

namespace {

bool SameKeys(const RegKeys& a, const RegKeys& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || i->second.size() != j->second.size()) return false;
    for (auto v = i->second.begin(), w = j->second.begin(); v != i->second.end(); ++v, ++w) {
      if (v->first != w->first || v->second.type != w->second.type ||
          v->second.data != w->second.data) {
        return false;
      }
    }
  }
  return true;
}

// Each byte as one UTF-16LE unit, after a byte-order mark: how a version 5 export of the
// same (ASCII) text is stored.
std::string WidenWithBom(const std::string& text) {
  std::string wide = "\xFF\xFE";
  for (char c : text) {
    wide.push_back(c);
    wide.push_back('\0');
  }
  return wide;
}

void QueryAsTheReaderDoes(const std::string& bytes, const RegKeys& keys, bool parsed) {
  // The section comes from the input's last byte, so that each root parses the file once.
  static const char* const kSections[] = {"General", "Status", "Message", "General"};
  const std::string subkey = std::string("Software\\Velmora\\Uplinker\\") +
                             kSections[bytes.empty() ? 0 : bytes.back() & 3];
  for (RegRoot root : {RegRoot::kLocalMachine, RegRoot::kCurrentUser}) {
    const std::unique_ptr<RegistryKey> key = OpenRegKey(bytes, root, subkey);
    std::string path =
        root == RegRoot::kLocalMachine ? "hkey_local_machine\\" : "hkey_current_user\\";
    for (char c : subkey) path.push_back(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const auto listed = keys.find(path);
    FUZZ_CHECK(static_cast<bool>(key) == (parsed && listed != keys.end()));
    if (!key) continue;
    for (const auto& [name, value] : listed->second) {
      for (size_t buffer : {size_t{0}, size_t{1024}}) {
        RegType type = RegType::kOther;
        std::string data;
        const bool ok = key->Query(name, buffer, &type, &data);
        FUZZ_CHECK(ok == (value.data.size() <= buffer));
        if (ok) FUZZ_CHECK(type == value.type && data == value.data);
      }
    }
    RegType type;
    std::string data;
    key->Query("WaitTime", 1024, &type, &data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  RegKeys keys;
  const bool parsed = ParseRegFile(bytes, &keys);
  if (!parsed) FUZZ_CHECK(keys.empty());
  const bool utf16 = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
  for (const auto& [path, values] : keys) {
    for (const auto& [name, value] : values) {
      // Names are stored lower-cased, and text converted from UTF-16 is well-formed.
      for (char c : name) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
      if (utf16 && value.type != RegType::kOther) FUZZ_CHECK(IsUtf8Structure(value.data));
    }
    for (char c : path) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
  }
  QueryAsTheReaderDoes(bytes, keys, parsed);

  // The same ASCII text stored as UTF-16LE must read the same.
  if (IsAscii(bytes)) {
    RegKeys wide_keys;
    FUZZ_CHECK(ParseRegFile(WidenWithBom(bytes), &wide_keys) == parsed);
    FUZZ_CHECK(SameKeys(keys, wide_keys));
  }

  // Where the files are looked for comes from the environment: outside input as well.
  const std::string first = bytes.substr(0, bytes.find('\n'));
  bool found = false;
  const std::string machine = MachineRegistryFileFrom(first.c_str(), [&](const std::string& path) {
    FUZZ_CHECK(path[0] == '/');
    // The input's last byte decides whether the candidate asked about exists.
    found = !found && !bytes.empty() && (bytes.back() & 4);
    return found;
  });
  FUZZ_CHECK(machine[0] == '/');
  const std::string user =
      UserRegistryFileFrom(first.c_str(), bytes.c_str(), [&first] { return first; });
  FUZZ_CHECK(user.empty() || user[0] == '/');
  return 0;
}
