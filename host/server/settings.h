// The host's settings file, $XDG_CONFIG_HOME/varkel/host.json:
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

// Nullopt with *error set when the file exists but cannot be used.
std::optional<HostSettings> LoadHostSettings(const std::filesystem::path& path, std::string* error);

}  // namespace varkel::host
