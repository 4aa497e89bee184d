// What each platform's cipher does once EcbCrypt has checked the arguments:
// at least one whole block, a key of 8, 16 or 24 bytes and a known mode.
#pragma once

#include "crypto/ecb_cipher.h"

namespace varkel {

ResultCode EcbBlocks(const uint8_t* input, uint32_t inputLength, const uint8_t* key,
                     uint32_t keyLength, uint8_t mode, uint8_t* output);

}  // namespace varkel
