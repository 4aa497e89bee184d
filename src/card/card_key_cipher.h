// Two-key triple DES in ECB mode under the key in the card's file 0001, on
// hex text in and out. Works on the module's session (g_hCard).
#pragma once

#include <cstdint>

#include "base/result_codes.h"

namespace varkel {

// hexIn: hexLength characters (a multiple of 16) of hex text; hexOut: the
// caller's area of at least hexLength characters, which receives exactly
// hexLength upper-case digits and no terminator. mode: CRYPT_MODE_ENCRYPT or
// CRYPT_MODE_DECRYPT. A bad hex digit is reported before the card is touched.
ResultCode CryptWithCardKey(uint8_t mode, const char* hexIn, uint32_t hexLength, char* hexOut);

}  // namespace varkel
