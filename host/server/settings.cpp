/*
 * Turns JSON settings files into lists of allowed origins and gathers them from every place that
 * applies. A path goes through ReadSettingsFile, then Parse, then ReadList for each key; a missing
 * file ends early with empty settings, while any other trouble ends with nullopt and a text naming
 * the file. AllSettings puts the administrator's places first and then the files in the order of
 * SettingsPaths, and one unusable place fails the whole result.
 */
#include "host/server/settings.h"

#include <boost/json.hpp>

namespace varkel::host {

namespace json = boost::json;

namespace {

// "line 3, column 7" of the byte at offset in text.
std::string PlaceIn(std::string_view text, size_t offset) {
  // An offset past the end is treated as the end, so substr cannot throw.
  offset = std::min(offset, text.size());
  const auto before = text.substr(0, offset);
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const size_t lineStart = before.rfind('\n');
  const size_t column = offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::optional<json::value> Parse(const std::string& text, std::string* error) {
  json::stream_parser parser;
  json::error_code ec;
  const size_t used = parser.write(text.data(), text.size(), ec);
  // write accepts a text that stops halfway, as more could follow; finish turns that into the
  // incomplete error, which is placed at the end of the text.
  if (!ec) parser.finish(ec);
  if (ec) {
    *error =
        ec.message() + " at " + PlaceIn(text, ec == json::error::incomplete ? text.size() : used);
    return std::nullopt;
  }
  return parser.release();
}

// On a wrong element the list keeps those read before it; the caller then drops the whole settings
// object.
bool ReadList(const json::value& item, std::vector<std::string>* list) {
  if (!item.is_array()) return false;
  for (const auto& origin : item.as_array()) {
    if (!origin.is_string()) return false;
    list->emplace_back(origin.as_string());
  }
  return true;
}

}  // namespace

std::optional<HostSettings> LoadHostSettings(const std::filesystem::path& path,
                                             std::string* error) {
  HostSettings settings;
  if (path.empty()) return settings;
  std::string text;
  switch (ReadSettingsFile(path, &text, error)) {
    case SettingsFileRead::kMissing:
      return settings;
    case SettingsFileRead::kRefused:
      return std::nullopt;
    case SettingsFileRead::kRead:
      break;
  }
  std::string why;
  auto value = Parse(text, &why);
  // `why` is filled only by a syntax error. Valid JSON of another kind, such as a bare list, is
  // refused without a reason in brackets.
  if (!value || !value->is_object()) {
    *error = path.string() + ": not a JSON object" + (why.empty() ? "" : " (" + why + ")");
    return std::nullopt;
  }
  for (const auto& [key, item] : value->as_object()) {
    std::vector<std::string>* list = key == "allowOrigins" ? &settings.allowOrigins
                                     : key == "allowInsecureHttpOrigins"
                                         ? &settings.allowInsecureHttpOrigins
                                         : nullptr;
    // An unknown key is an error, so a misspelt setting is reported and not silently without
    // effect.
    if (!list) {
      *error = path.string() + ": unknown setting \"" + std::string(key) + "\"";
      return std::nullopt;
    }
    if (!ReadList(item, list)) {
      *error = path.string() + ": " + std::string(key) + " must be a list of origins";
      return std::nullopt;
    }
  }
  return settings;
}

std::optional<std::vector<SettingsPlace>> AllSettings(std::string* error) {
  auto places = AdministratorSettings(error);
  if (!places) return std::nullopt;
  for (const auto& path : SettingsPaths()) {
    auto settings = LoadHostSettings(path, error);
    if (!settings) return std::nullopt;
    places->push_back({path.string(), std::move(*settings)});
  }
  return places;
}

}  // namespace varkel::host
