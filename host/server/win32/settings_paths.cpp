#include <shlobj.h>
#include <windows.h>

#include <sstream>

#include "host/server/settings.h"

namespace varkel::host {

namespace {

// Where the installer keeps the administrator's origins.
constexpr wchar_t kSettingsKey[] = L"Software\\Varkel";
constexpr wchar_t kOriginsValue[] = L"AllowedOrigins";
constexpr wchar_t kInsecureOriginsValue[] = L"AllowedInsecureHttpOrigins";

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

namespace {

// One space-separated registry value; nullopt with *error when unusable.
std::optional<std::vector<std::string>> OriginsValue(const wchar_t* value, const std::string& where,
                                                     std::string* error) {
  DWORD bytes = 0;
  LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, kSettingsKey, value, RRF_RT_REG_SZ, nullptr,
                                nullptr, &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (status == ERROR_SUCCESS) {
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = RegGetValueW(HKEY_LOCAL_MACHINE, kSettingsKey, value, RRF_RT_REG_SZ, nullptr,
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

}  // namespace

std::optional<std::vector<SettingsPlace>> AdministratorSettings(std::string* error) {
  const std::string key = "HKLM\\Software\\Varkel";
  SettingsPlace place{key, {}};
  auto allowed = OriginsValue(kOriginsValue, key + " value AllowedOrigins", error);
  if (!allowed) return std::nullopt;
  auto insecure =
      OriginsValue(kInsecureOriginsValue, key + " value AllowedInsecureHttpOrigins", error);
  if (!insecure) return std::nullopt;
  place.settings.allowOrigins = std::move(*allowed);
  place.settings.allowInsecureHttpOrigins = std::move(*insecure);
  return std::vector<SettingsPlace>{std::move(place)};
}

// The folders are the system's and the user's profile, whose access the
// system sets; what is checked here is that the file is one, and small.
SettingsFileRead ReadSettingsFile(const std::filesystem::path& path, std::string* text,
                                  std::string* error) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD fault = GetLastError();
    if (fault == ERROR_FILE_NOT_FOUND || fault == ERROR_PATH_NOT_FOUND) {
      return SettingsFileRead::kMissing;
    }
    *error = path.string() + ": cannot be read (error " + std::to_string(fault) + ")";
    return SettingsFileRead::kRefused;
  }
  SettingsFileRead outcome = SettingsFileRead::kRead;
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    *error = path.string() + ": not a regular file";
    outcome = SettingsFileRead::kRefused;
  } else if (static_cast<uint64_t>(size.QuadPart) > kMaxSettingsFileBytes) {
    *error = path.string() + ": larger than " + std::to_string(kMaxSettingsFileBytes / 1024) +
             " KiB, which no settings file is";
    outcome = SettingsFileRead::kRefused;
  } else {
    text->assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!text->empty() &&
        (!ReadFile(file, text->data(), static_cast<DWORD>(text->size()), &got, nullptr) ||
         got != text->size())) {
      *error = path.string() + ": cannot be read";
      outcome = SettingsFileRead::kRefused;
    }
  }
  CloseHandle(file);
  return outcome;
}

}  // namespace varkel::host
