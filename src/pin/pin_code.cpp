#include "pin/pin_code.h"

#include <algorithm>

#include "base/wiped.h"
#include "crypto/md5.h"

namespace varkel {

namespace {

constexpr size_t kMaxPinText = 16;

bool IsPackedDecimal(uint8_t byte) {
  return (byte >> 4) <= 9 && (byte & 0x0F) <= 9;
}

// One digest of the chain; as secret as the PIN it came from.
using Digest = SecureBytes<kMd5DigestSize>;

}  // namespace

uint32_t PinCodeLength(int32_t cardType) {
  return cardType == 1 ? 8 : 6;
}

ResultCode DerivePinCode(const char* text, uint8_t* code, uint8_t count) {
  if (!text || !code) return ResultCode::kBadBuffer;
  const size_t length = std::find(text, text + kMaxPinText + 1, '\0') - text;
  if (length == 0 || length > kMaxPinText) return ResultCode::kPinLength;
  if (count == 0) return ResultCode::kOk;

  // The code is the first count bytes reading as two decimal digits in the
  // chain MD5(text), MD5(MD5(text)), ...
  Digest digest;
  if (const ResultCode rc = Md5Digest(text, length, digest->data()); Failed(rc)) return rc;
  uint8_t taken = 0;
  for (;;) {
    for (uint8_t byte : *digest) {
      if (IsPackedDecimal(byte)) code[taken++] = byte;
      if (taken == count) return ResultCode::kOk;
    }
    Digest previous;
    *previous = *digest;
    if (const ResultCode rc = Md5Digest(previous->data(), previous->size(), digest->data());
        Failed(rc))
      return rc;
  }
}

}  // namespace varkel
