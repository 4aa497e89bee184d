// DES and triple DES (TDEA) in ECB mode over whole 8-byte blocks.
#pragma once

#include <cstdint>

#include "base/result_codes.h"

namespace varkel {

constexpr uint8_t CRYPT_MODE_ENCRYPT = 0;
constexpr uint8_t CRYPT_MODE_DECRYPT = 1;

constexpr uint32_t kDesBlockSize = 8;

// key: 8 bytes (single DES), 16 (two-key triple DES, K3 = K1) or 24 (three
// keys), used as they are: no parity or weak-key check. output: the caller's
// inputLength bytes; it may be input itself. Checks, in order: absent
// buffers (kBadBuffer), a partial block (kDataLength), the key length
// (kKeyLength), the mode (kCryptMode, only when there is a block to do).
ResultCode EcbCrypt(const uint8_t* input, uint32_t inputLength, const uint8_t* key,
                    uint32_t keyLength, uint8_t mode, uint8_t* output);

}  // namespace varkel
