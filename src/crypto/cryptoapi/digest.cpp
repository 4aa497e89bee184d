#include "crypto/digest.h"

#include <algorithm>

#include "crypto/cryptoapi/provider.h"

namespace varkel {

using cryptoapi::Hash;

namespace {

ResultCode OneShot(ALG_ID algorithm, const void* data, size_t length, uint8_t* digest, DWORD size) {
  Hash hash(algorithm);
  if (!hash || !hash.Add(data, length) || !hash.Value(digest, size)) return ResultCode::kNoMemory;
  return ResultCode::kOk;
}

}  // namespace

ResultCode Sha1Digest(const uint8_t* data, uint32_t length, uint8_t* digest) {
  if (!data) return ResultCode::kInvalidParameter;
  if (!digest) return ResultCode::kBadBuffer;
  return OneShot(CALG_SHA1, data, length, digest, kSha1DigestSize);
}

// The platform's hash object holds the partial block and destroys it with
// the handle. A failed step is kept and reported at the end.
struct Sha1Stream::State {
  Hash hash{CALG_SHA1};
  bool failed = !hash;
};

Sha1Stream::Sha1Stream() : state_(new State) {}

Sha1Stream::~Sha1Stream() = default;

void Sha1Stream::Add(const uint8_t* data, size_t length) {
  if (!state_->failed && !state_->hash.Add(data, length)) state_->failed = true;
}

ResultCode Sha1Stream::Finish(uint8_t* digest) {
  if (state_->failed) return ResultCode::kNoMemory;
  uint8_t value[kSha1DigestSize];
  if (!state_->hash.Value(value, sizeof value)) return ResultCode::kNoMemory;
  std::copy(value, value + sizeof value, digest);
  return ResultCode::kOk;
}

}  // namespace varkel
