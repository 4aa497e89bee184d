#include "platform/win32/classes_registry.h"

#include "platform/codepage.h"

namespace varkel {

bool SetClassesValue(const std::string& key, const std::string& name, const std::string* data) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, FromAnsi(key, CP_UTF8).c_str(), 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &opened, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LSTATUS status = ERROR_SUCCESS;
  if (data) {
    const OleString text = FromAnsi(*data, CP_UTF8);
    status = RegSetValueExW(opened, name.empty() ? nullptr : FromAnsi(name, CP_UTF8).c_str(), 0,
                            REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(OLECHAR)));
  }
  RegCloseKey(opened);
  return status == ERROR_SUCCESS;
}

bool RemoveClassesKey(const std::string& key) {
  const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, FromAnsi(key, CP_UTF8).c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace varkel
