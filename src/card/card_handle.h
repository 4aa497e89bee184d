// The module's one card handle: 0 at load, written only by OpenDevice, passed
// by every card operation. Shared by every control in the process.
#pragma once

#include <cstdint>

namespace varkel {

extern uint32_t g_hCard;

}  // namespace varkel
