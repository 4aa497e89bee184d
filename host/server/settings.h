// Where the host's allowed origins come from besides its command line: the
// administrator's settings for every user, then the user's own; all apply.
//   Linux:   /etc/varkel/host.json, then $XDG_CONFIG_HOME/varkel/host.json
//   Windows: HKLM\Software\Varkel values AllowedOrigins and
//            AllowedInsecureHttpOrigins (space-separated, as the installer
//            writes them), %ProgramData%\Varkel\host.json, then
//            %APPDATA%\Varkel\host.json
// A file holds { "allowOrigins": ["https://intranet.example"] } and, only
// where an administrator takes that risk, "allowInsecureHttpOrigins". A
// missing file or value is no settings; an unreadable, unsafe or malformed
// one is an error, so a typo never passes for a setting.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varkel::host {

struct HostSettings {
  std::vector<std::string> allowOrigins;
  // Plain-http origins off loopback, allowed knowingly (see allowlist.h).
  std::vector<std::string> allowInsecureHttpOrigins;
};

// A settings file is small; anything larger is not one.
constexpr size_t kMaxSettingsFileBytes = 64 * 1024;

// The user's settings file; empty when the user has no home folder.
std::filesystem::path DefaultSettingsPath();

// Every settings file in the order it applies: the system-wide one, then the
// user's.
std::vector<std::filesystem::path> SettingsPaths();

// Nullopt with *error set when the file exists but cannot be used: not a
// regular file, another user's, in a folder others may write, too large,
// or not valid settings (a syntax error says its line and column).
std::optional<HostSettings> LoadHostSettings(const std::filesystem::path& path, std::string* error);

// The settings of one place and the place's name (a path, a registry value).
struct SettingsPlace {
  std::string from;
  HostSettings settings;
};

// Every place that applies, in order: the administrator's outside the files
// (on Windows, the registry values), then each file. Nullopt with *error set
// when any of them is there but unusable.
std::optional<std::vector<SettingsPlace>> AllSettings(std::string* error);

// The platform's part.
enum class SettingsFileRead { kMissing, kRead, kRefused };
// Reads a settings file as the place of a setting must be read: a regular
// file (no FIFO or device, even behind a link), at most
// kMaxSettingsFileBytes, that only its owner may write, the owner being
// root or this user, in a folder likewise (Linux). *error when refused.
SettingsFileRead ReadSettingsFile(const std::filesystem::path& path, std::string* text,
                                  std::string* error);
// The administrator's places outside the files (Windows: the registry).
std::optional<std::vector<SettingsPlace>> AdministratorSettings(std::string* error);

}  // namespace varkel::host
