// The Win32 half of class activation: the real CoCreateInstance and
// registry, and the text form of class identifiers the shared code uses.
#pragma once

#include <string>

#include "platform/com.h"

// Windows tells why an activation failed by its HRESULT alone: always empty.
const char* LastActivationError();

namespace varkel {

// The braced upper-case form, as the registry holds class identifiers.
std::string GuidText(REFGUID guid);

}  // namespace varkel
