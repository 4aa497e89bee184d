#include <cstdlib>

#include "host/server/settings.h"

namespace varkel::host {

namespace {
constexpr const char* kSystemSettingsPath = "/etc/varkel/host.json";
}  // namespace

std::filesystem::path DefaultSettingsPath() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return base / "varkel" / "host.json";
}

std::vector<std::filesystem::path> SettingsPaths() {
  std::vector<std::filesystem::path> paths{kSystemSettingsPath};
  if (auto user = DefaultSettingsPath(); !user.empty()) paths.push_back(std::move(user));
  return paths;
}

// Only the files here.
std::optional<std::vector<std::string>> AdministratorOrigins(std::string*) {
  return std::vector<std::string>{};
}

}  // namespace varkel::host
