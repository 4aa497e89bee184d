#pragma once

#include <string>

namespace varkel {

// The file and product version of the module.
constexpr char16_t kLibVersion[] = u"1.0.0.3";

// Whatever the state of the module, the device library or the key.
inline std::u16string GetLibVersion() { return kLibVersion; }

}  // namespace varkel
