// String tables. On Windows the module's own .rc strings. Here compiled-in
// tables (English and Simplified Chinese), chosen by the locale's language;
// a table entry may be overridden by a setting.
#pragma once

#include "platform/com.h"

#ifndef _WIN32
#include <optional>
#include <span>
#include <string>

struct StringResource {
  UINT id;
  LPCOLESTR english;
  LPCOLESTR chinese;
  // Environment variable, then file under $XDG_CONFIG_HOME/varkel/ (else
  // ~/.config/varkel/), then under /etc/varkel/, whose first line replaces the
  // text; null for none. The file is named after the variable without its
  // VARKEL_ prefix, in lower case with '-' for '_' (VARKEL_DEVICE_LIB:
  // device-lib). Blanks around a value are dropped; a blank value sets nothing.
  const char* setting;
};

// Registers the calling module's table; LoadStringW reads from it.
void SetStringTable(std::span<const StringResource> table);

// A setting's value and where it came from (the variable's name or the
// file's path), as LoadStringW finds it; nullopt when nothing sets it.
struct SettingValue {
  std::string value;
  std::string from;
};
std::optional<SettingValue> FindSetting(const char* name);
#endif

// As Win32's, of the module that holds this code: copies at most
// capacity - 1 characters and a zero; returns the number of characters
// copied, 0 when there is no such string.
int LoadStringW(UINT id, LPOLESTR buffer, int capacity);
