// The module's string table.
#pragma once

#include "platform/string_resources.h"

namespace varkel {

constexpr UINT IDS_VARKEL = 1;      // the control's user type name
constexpr UINT IDS_VARKEL_PPG = 2;  // the property page's user type name

// Makes the module's resources readable, first thing at module load.
void LoadModuleResources();

}  // namespace varkel

#if !defined(_WIN32)
#include <span>

namespace varkel {

// IDS_DEVICE_LIB (3) is declared with the loader; its text and setting are
// the control's identifiers (kDefaultDeviceLib, kDeviceLibSetting).

// On Windows the table is the module's .rc.
std::span<const StringResource> ModuleStrings();

}  // namespace varkel
#endif
