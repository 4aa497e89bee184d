#include "crypto/digest.h"

#include <openssl/sha.h>

#include "base/wiped.h"

namespace varkel {

static_assert(kSha1DigestSize == SHA_DIGEST_LENGTH);

ResultCode Sha1Digest(const uint8_t* data, uint32_t length, uint8_t* digest) {
  if (!data) return ResultCode::kInvalidParameter;
  // OpenSSL would hash into a static buffer of its own.
  if (!digest) return ResultCode::kBadBuffer;
  SHA1(data, length, digest);
  return ResultCode::kOk;
}

// The state holds the last partial block of the data.
struct Sha1Stream::State {
  Wiped<SHA_CTX> context;
};

// OpenSSL 3 deprecates its streaming SHA-1 calls for the EVP
// interface; on a plain context they cannot fail and allocate nothing, so
// the warning is silenced for these calls alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

Sha1Stream::Sha1Stream() : state_(new State) {
  SHA1_Init(&*state_->context);
}

void Sha1Stream::Add(const uint8_t* data, size_t length) {
  SHA1_Update(&*state_->context, data, length);
}

ResultCode Sha1Stream::Finish(uint8_t* digest) {
  SHA1_Final(digest, &*state_->context);
  return ResultCode::kOk;
}

#pragma GCC diagnostic pop

Sha1Stream::~Sha1Stream() = default;

}  // namespace varkel
