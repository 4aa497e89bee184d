// The host's settings files, /etc/varkel/host.json (the administrator's, for
// every user) and $XDG_CONFIG_HOME/varkel/host.json (the user's); both apply:
//   { "allowOrigins": ["https://intranet.example"] }
// A missing file is no settings; an unreadable or malformed one is an error,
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

// $XDG_CONFIG_HOME/varkel/host.json, or ~/.config/varkel/host.json.
std::filesystem::path DefaultSettingsPath();

inline constexpr const char* kSystemSettingsPath = "/etc/varkel/host.json";

// Every settings file in the order it applies: the system-wide one, then the
// user's.
std::vector<std::filesystem::path> SettingsPaths();

// Nullopt with *error set when the file exists but cannot be used.
std::optional<HostSettings> LoadHostSettings(const std::filesystem::path& path, std::string* error);

}  // namespace varkel::host
