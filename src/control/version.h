#pragma once

#include <string>

#include "platform/com.h"

namespace varkel {

// The file and product version of the module.
constexpr OLECHAR kLibVersion[] = OLESTR("1.0.0.3");

// Whatever the state of the module, the device library or the key.
inline OleString GetLibVersion() {
  return kLibVersion;
}

}  // namespace varkel
