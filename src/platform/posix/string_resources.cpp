#include "platform/string_resources.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/codepage.h"

namespace {

std::span<const StringResource> g_table;

bool ChineseLocale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return std::string_view(v).starts_with("zh");
  }
  return false;
}

// Blanks around the value (a CR from a Windows editor among them) are not
// part of it; a blank value sets nothing.
std::optional<std::string> Trimmed(std::string_view value) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return Trimmed(line);
}

}  // namespace

// Environment first (one run), then the user's, then the installation's file.
std::optional<SettingValue> FindSetting(const char* name) {
  if (const char* v = std::getenv(name)) {
    if (auto value = Trimmed(v)) return SettingValue{*value, name};
  }
  std::string home;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    home = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    home = std::string(h) + "/.config";
  }
  std::string file = name;  // VARKEL_DEVICE_LIB -> device-lib
  for (auto& c : file) {
    c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (file.starts_with("varkel-")) file.erase(0, 7);
  for (const std::string& dir :
       {home.empty() ? std::string() : home + "/varkel/", std::string("/etc/varkel/")}) {
    if (dir.empty()) continue;
    if (auto line = FirstLine(dir + file)) return SettingValue{*line, dir + file};
  }
  return std::nullopt;
}

namespace {

std::optional<std::u16string> Setting(const char* name) {
  auto setting = FindSetting(name);
  if (!setting) return std::nullopt;
  return FromAnsi(setting->value, CP_UTF8);
}

}  // namespace

void SetStringTable(std::span<const StringResource> table) {
  g_table = table;
}

int LoadStringW(UINT id, LPOLESTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  for (const StringResource& r : g_table) {
    if (r.id != id) continue;
    std::u16string text;
    if (auto s = r.setting ? Setting(r.setting) : std::nullopt) {
      text = *s;
    } else {
      text = ChineseLocale() && r.chinese ? r.chinese : r.english;
    }
    const int n = std::min<int>(static_cast<int>(text.size()), capacity - 1);
    text.copy(buffer, static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
  }
  return 0;
}
