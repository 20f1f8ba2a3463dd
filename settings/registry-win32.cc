#include "settings/registry-win32.h"

#include <windows.h>

#include <vector>

#include "base/wide-win32.h"
#include "settings/encoding.h"

namespace {

class Win32RegistryKey : public RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }
  // A copy would close the same handle a second time.
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

  bool Query(const std::string& name, size_t buffer_size, RegType* type,
             std::string* data) const override {
    // As many UTF-16 units as the buffer has bytes: a value of that many characters fits.
    std::vector<BYTE> buffer(buffer_size * 2, 0);
    DWORD value_type = REG_NONE;
    DWORD size = static_cast<DWORD>(buffer.size());
    // ERROR_MORE_DATA for a value longer than the buffer: it is not read at all.
    if (RegQueryValueExW(key_, Wide(name).c_str(), nullptr, &value_type, buffer.data(), &size) !=
        ERROR_SUCCESS) {
      return false;
    }
    switch (value_type) {
      case REG_SZ:
        *type = RegType::kSz;
        break;
      case REG_EXPAND_SZ:
        *type = RegType::kExpandSz;
        break;
      default:
        *type = RegType::kOther;
        break;
    }
    // Text values come as UTF-16LE, their terminating zero (when stored) included.
    if (*type == RegType::kOther) {
      data->assign(reinterpret_cast<const char*>(buffer.data()), size);
    } else {
      *data = Utf16LeToUtf8(reinterpret_cast<const char*>(buffer.data()), size);
    }
    return true;
  }

 private:
  HKEY key_;
};

// The values of |key| and, |depth| levels down, of its subkeys, as (subkey path, name).
void ListKey(HKEY key, const std::string& path, int depth,
             const std::function<void(const std::string&, const std::string&)>& each) {
  // The longest value and key names the system allows.
  std::vector<wchar_t> name(16384);
  for (DWORD i = 0;; ++i) {
    DWORD size = static_cast<DWORD>(name.size());
    const LONG result =
        RegEnumValueW(key, i, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS) continue;
    each(path, Utf8(name.data(), size));
  }
  if (depth == 0) return;
  for (DWORD i = 0;; ++i) {
    DWORD size = 256;
    const LONG result =
        RegEnumKeyExW(key, i, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS) continue;
    const std::string child = Utf8(name.data(), size);
    HKEY opened = nullptr;
    if (RegOpenKeyExW(key, name.data(), 0, KEY_READ, &opened) != ERROR_SUCCESS) continue;
    ListKey(opened, path.empty() ? child : path + "\\" + child, depth - 1, each);
    RegCloseKey(opened);
  }
}

}  // namespace

void Win32Registry::ListValues(
    RegRoot root, const std::string& prefix,
    const std::function<void(const std::string&, const std::string&)>& each) const {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root == RegRoot::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                    Wide(prefix).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return;
  }
  ListKey(key, std::string(), 4, each);
  RegCloseKey(key);
}

std::unique_ptr<RegistryKey> Win32Registry::Open(RegRoot root, const std::string& subkey) const {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root == RegRoot::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                    Wide(subkey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return nullptr;
  }
  return std::make_unique<Win32RegistryKey>(key);
}
