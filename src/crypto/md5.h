// MD5 (RFC 1321), only where a stored format is defined on it: the PIN
// derivation. Its own library, so the simulated token can derive codes
// without the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result_codes.h"

namespace varkel {

constexpr uint32_t kMd5DigestSize = 16;

// digest: the caller's kMd5DigestSize bytes. A platform digest that fails
// (kNoMemory) leaves digest untouched.
ResultCode Md5Digest(const void* data, size_t length, uint8_t* digest);

}  // namespace varkel
