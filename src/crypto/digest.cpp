#include "crypto/digest.h"

#include <openssl/sha.h>

namespace varkel {

static_assert(kSha1DigestSize == SHA_DIGEST_LENGTH);

ResultCode Sha1Digest(const uint8_t* data, uint32_t length, uint8_t* digest) {
  if (!data) return ERROR_INVALID_PARAMETER;
  // OpenSSL would hash into a static buffer of its own.
  if (!digest) return E_BAD_BUFFER;
  SHA1(data, length, digest);
  return kOk;
}

}  // namespace varkel
