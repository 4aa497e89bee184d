#include <windows.h>
#include <shlobj.h>

#include <sstream>

#include "host/server/settings.h"

namespace varkel::host {

namespace {

// Where the installer keeps the administrator's origins.
constexpr wchar_t kSettingsKey[] = L"Software\\Varkel";
constexpr wchar_t kOriginsValue[] = L"AllowedOrigins";

std::filesystem::path KnownFolder(REFKNOWNFOLDERID folder) {
  PWSTR path = nullptr;
  std::filesystem::path found;
  if (SUCCEEDED(SHGetKnownFolderPath(folder, KF_FLAG_DONT_VERIFY, nullptr, &path))) found = path;
  CoTaskMemFree(path);
  return found;
}

std::filesystem::path SettingsIn(REFKNOWNFOLDERID folder) {
  auto base = KnownFolder(folder);
  return base.empty() ? base : base / "Varkel" / "host.json";
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

}  // namespace

std::filesystem::path DefaultSettingsPath() {
  return SettingsIn(FOLDERID_RoamingAppData);
}

std::vector<std::filesystem::path> SettingsPaths() {
  std::vector<std::filesystem::path> paths;
  for (auto path : {SettingsIn(FOLDERID_ProgramData), DefaultSettingsPath()}) {
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

std::optional<std::vector<std::string>> AdministratorOrigins(std::string* error) {
  const std::string where = "HKLM\\Software\\Varkel value AllowedOrigins";
  DWORD bytes = 0;
  LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, kSettingsKey, kOriginsValue, RRF_RT_REG_SZ,
                                nullptr, nullptr, &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (status == ERROR_SUCCESS) {
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = RegGetValueW(HKEY_LOCAL_MACHINE, kSettingsKey, kOriginsValue, RRF_RT_REG_SZ, nullptr,
                          text.data(), &bytes);
  }
  if (status == ERROR_UNSUPPORTED_TYPE) {
    *error = where + ": not a string of space-separated origins";
    return std::nullopt;
  }
  if (status != ERROR_SUCCESS) {
    *error = where + ": cannot be read (error " + std::to_string(status) + ")";
    return std::nullopt;
  }
  text.resize(wcsnlen(text.c_str(), text.size()));
  std::vector<std::string> origins;
  std::istringstream words(Utf8(text));
  for (std::string origin; words >> origin;) origins.push_back(origin);
  return origins;
}

}  // namespace varkel::host
