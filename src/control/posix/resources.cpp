#include "control/resources.h"

#include "control/identifiers.h"
#include "device/device_library.h"

namespace varkel {

namespace {

// String 3 names our PC/SC device library, found beside the module or in the
// installation's library folder; an installation names its own with the
// device-lib setting (VARKEL_DEVICE_LIB for one run, else
// $XDG_CONFIG_HOME/varkel/device-lib or /etc/varkel/device-lib).
// Only string 3 is in the Chinese table: the user type names that
// registration writes are the same in every locale.
constexpr StringResource kStrings[] = {
    {IDS_VARKEL, OLESTR("Varkel Control"), nullptr, nullptr},
    {IDS_VARKEL_PPG, OLESTR("Varkel Property Page"), nullptr, nullptr},
    {IDS_DEVICE_LIB, kDefaultDeviceLib, kDefaultDeviceLib, kDeviceLibSetting},
};

}  // namespace

std::span<const StringResource> ModuleStrings() {
  return kStrings;
}

void LoadModuleResources() {
  SetStringTable(kStrings);
}

}  // namespace varkel
