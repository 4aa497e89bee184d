// SHA-1 (FIPS 180) over a run of bytes, in one call or piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/result_codes.h"

namespace varkel {

constexpr uint32_t kSha1DigestSize = 20;

// digest: the caller's kSha1DigestSize bytes. An absent data is
// kInvalidParameter; a length of 0 digests the empty string.
ResultCode Sha1Digest(const uint8_t* data, uint32_t length, uint8_t* digest);

// The same digest of bytes that arrive in pieces, so that they never have to
// be gathered in one buffer. Its state is wiped when it goes. Each platform's
// digest keeps a state of its own kind.
class Sha1Stream {
 public:
  Sha1Stream();
  ~Sha1Stream();
  Sha1Stream(const Sha1Stream&) = delete;
  Sha1Stream& operator=(const Sha1Stream&) = delete;

  void Add(const uint8_t* data, size_t length);
  // digest: the caller's kSha1DigestSize bytes, the digest of all bytes added.
  // Nothing may be added after it. A platform digest that failed on the way
  // (kNoMemory) fails here, leaving digest untouched.
  ResultCode Finish(uint8_t* digest);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace varkel
