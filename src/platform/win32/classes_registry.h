// The Win32 half of the registry: the real one, under HKEY_CLASSES_ROOT,
// with key paths and texts in UTF-8 as the shared code spells them.
#pragma once

#include <string>

#include "platform/com.h"

namespace varkel {

// Creates key (and the keys above it) and, unless data is null, sets its
// string value name ("" for the default). False on any failure.
bool SetClassesValue(const std::string& key, const std::string& name, const std::string* data);
// Removes key with everything under it; true also when there is no such key.
bool RemoveClassesKey(const std::string& key);

}  // namespace varkel
