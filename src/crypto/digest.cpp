#include "crypto/digest.h"

#include <openssl/crypto.h>

namespace varkel {

static_assert(kSha1DigestSize == SHA_DIGEST_LENGTH);

ResultCode Sha1Digest(const uint8_t* data, uint32_t length, uint8_t* digest) {
  if (!data) return ERROR_INVALID_PARAMETER;
  // OpenSSL would hash into a static buffer of its own.
  if (!digest) return E_BAD_BUFFER;
  SHA1(data, length, digest);
  return kOk;
}

// OpenSSL 3 deprecates its streaming SHA-1 calls for the EVP interface; on a
// plain SHA_CTX they cannot fail and allocate nothing, so the warning is
// silenced for these calls alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

Sha1Stream::Sha1Stream() {
  SHA1_Init(&state_);
}

void Sha1Stream::Add(const uint8_t* data, size_t length) {
  SHA1_Update(&state_, data, length);
}

void Sha1Stream::Finish(uint8_t* digest) {
  SHA1_Final(digest, &state_);
}

#pragma GCC diagnostic pop

// The state holds the last partial block of the data.
Sha1Stream::~Sha1Stream() {
  OPENSSL_cleanse(&state_, sizeof state_);
}

}  // namespace varkel
