#include "control/resources.h"

namespace varkel {

// The strings are the module's own resources (varkel.rc): nothing to load.
void LoadModuleResources() {}

}  // namespace varkel
