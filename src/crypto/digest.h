// SHA-1 (FIPS 180) over a run of bytes.
#pragma once

#include <cstdint>

#include "crypto/result_codes.h"

namespace varkel {

constexpr uint32_t kSha1DigestSize = 20;

// digest: the caller's kSha1DigestSize bytes. An absent data is
// ERROR_INVALID_PARAMETER; a length of 0 digests the empty string.
ResultCode Sha1Digest(const uint8_t* data, uint32_t length, uint8_t* digest);

}  // namespace varkel
