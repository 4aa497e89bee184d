// PIN codes: packed decimal digits drawn from a chain of MD5 digests of the
// typed PIN. The card only ever sees PIN codes.
#pragma once

#include <cstdint>

#include "base/result_codes.h"

namespace varkel {

// 8 for card type 1, 6 for any other type.
uint32_t PinCodeLength(int32_t cardType);

// text: the zero-ended PIN text (1 to 16 bytes); code: count bytes.
ResultCode DerivePinCode(const char* text, uint8_t* code, uint8_t count);

}  // namespace varkel
