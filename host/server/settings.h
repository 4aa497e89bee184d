// Where the host's allowed origins come from besides its command line: the
// administrator's settings for every user, then the user's own; all apply.
//   Linux:   /etc/varkel/host.json, then $XDG_CONFIG_HOME/varkel/host.json
//   Windows: HKLM\Software\Varkel value AllowedOrigins (space-separated, as
//            the installer writes it), %ProgramData%\Varkel\host.json, then
//            %APPDATA%\Varkel\host.json
// A file holds { "allowOrigins": ["https://intranet.example"] }. A missing
// file or value is no settings; an unreadable or malformed one is an error,
// so a typo never passes for a setting.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varkel::host {

struct HostSettings {
  std::vector<std::string> allowOrigins;
};

// The user's settings file; empty when the user has no home folder.
std::filesystem::path DefaultSettingsPath();

// Every settings file in the order it applies: the system-wide one, then the
// user's.
std::vector<std::filesystem::path> SettingsPaths();

// Nullopt with *error set when the file exists but cannot be used.
std::optional<HostSettings> LoadHostSettings(const std::filesystem::path& path, std::string* error);

// The origins an administrator allows outside the files (on Windows, the
// registry value); nullopt with *error set when it is there but unusable.
std::optional<std::vector<std::string>> AdministratorOrigins(std::string* error);

// All of the above in order: what the host allows besides its own origin.
std::optional<std::vector<std::string>> AllowedOriginsFromSettings(std::string* error);

}  // namespace varkel::host
