// Finding the reader that holds a key: the first in the device library's
// list whose state is exactly "present".
#pragma once

#include <optional>
#include <string>

#include "base/result_codes.h"

namespace varkel::card {

// 0 with *reader set to the first reader holding a key, or left empty when
// none does; else the first failing library code (later readers are not
// asked) or kNoMemory.
ResultCode FindReaderWithKey(std::optional<std::string>* reader);

}  // namespace varkel::card
