#include "crypto/md5.h"

#include "crypto/cryptoapi/provider.h"

namespace varkel {

ResultCode Md5Digest(const void* data, size_t length, uint8_t* digest) {
  if (!data || !digest) return ResultCode::kBadBuffer;
  uint8_t value[kMd5DigestSize];
  cryptoapi::Hash hash(CALG_MD5);
  if (!hash || !hash.Add(data, length) || !hash.Value(value, sizeof value)) {
    return ResultCode::kNoMemory;
  }
  for (uint32_t i = 0; i < kMd5DigestSize; ++i) digest[i] = value[i];
  SecureZeroMemory(value, sizeof value);
  return ResultCode::kOk;
}

}  // namespace varkel
