// What `varkel regsvr` tells about the registry a module's entry point
// changed: on Linux a file of ours, on Windows the system's own.
#pragma once

#include <string>

namespace varkel::cli {

// Said after a success: " (registry PATH)" on Linux; empty on Windows.
std::string RegistryNote();
// Why the registry cannot be read, when that is what made an entry point
// fail; empty when it can (always on Windows).
std::string RegistryTrouble();

}  // namespace varkel::cli
