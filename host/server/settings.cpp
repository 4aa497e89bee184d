#include "host/server/settings.h"

#include <boost/json.hpp>
#include <fstream>
#include <sstream>

namespace varkel::host {

namespace json = boost::json;

std::optional<HostSettings> LoadHostSettings(const std::filesystem::path& path,
                                             std::string* error) {
  HostSettings settings;
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return settings;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (!in || !(text << in.rdbuf())) {
    *error = path.string() + ": cannot be read";
    return std::nullopt;
  }
  json::error_code parseError;
  auto value = json::parse(text.str(), parseError);
  if (parseError || !value.is_object()) {
    *error = path.string() + ": not a JSON object";
    return std::nullopt;
  }
  for (const auto& [key, item] : value.as_object()) {
    if (key != "allowOrigins") {
      *error = path.string() + ": unknown setting \"" + std::string(key) + "\"";
      return std::nullopt;
    }
    if (!item.is_array()) {
      *error = path.string() + ": allowOrigins must be a list of origins";
      return std::nullopt;
    }
    for (const auto& origin : item.as_array()) {
      if (!origin.is_string()) {
        *error = path.string() + ": allowOrigins must be a list of origins";
        return std::nullopt;
      }
      settings.allowOrigins.emplace_back(origin.as_string());
    }
  }
  return settings;
}

std::optional<std::vector<std::string>> AllowedOriginsFromSettings(std::string* error) {
  auto origins = AdministratorOrigins(error);
  if (!origins) return std::nullopt;
  for (const auto& path : SettingsPaths()) {
    auto settings = LoadHostSettings(path, error);
    if (!settings) return std::nullopt;
    origins->insert(origins->end(), settings->allowOrigins.begin(), settings->allowOrigins.end());
  }
  return origins;
}

}  // namespace varkel::host
