// The registry entries of the control's and its property page's classes,
// under HKEY_CLASSES_ROOT: one table for the module's self-registration and
// for an installer's. The type library's keys are its registration's own.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varkel {

struct ClassRegistryEntry {
  std::string key;                  // under HKEY_CLASSES_ROOT
  std::string name;                 // empty: the key's default value
  std::optional<std::string> data;  // a string value; nullopt: the key alone
};

// For the module at modulePath (UTF-8), in the order they are written.
std::vector<ClassRegistryEntry> ClassRegistryEntries(const std::string& modulePath);
// What unregistration removes, each key with everything under it.
std::vector<std::string> ClassRegistryKeys();

}  // namespace varkel
