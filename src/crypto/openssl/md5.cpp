#include "crypto/md5.h"

#include <openssl/md5.h>

namespace varkel {

static_assert(kMd5DigestSize == MD5_DIGEST_LENGTH);

ResultCode Md5Digest(const void* data, size_t length, uint8_t* digest) {
  if (!data || !digest) return ResultCode::kBadBuffer;
    // OpenSSL 3 deprecates its one-shot MD5, the primitive the derivation is
    // defined on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  MD5(static_cast<const unsigned char*>(data), length, digest);
#pragma GCC diagnostic pop
  return ResultCode::kOk;
}

}  // namespace varkel
