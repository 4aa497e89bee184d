#include "card/card_key_cipher.h"

#include "base/hex.h"
#include "base/wiped.h"
#include "card/card_handle.h"
#include "card/key_file.h"
#include "card/read_binary.h"
#include "card/select_file.h"
#include "crypto/ecb_cipher.h"

namespace varkel {

namespace {

// Each 8-byte block is 16 hex digits.
constexpr uint32_t kHexBlock = 16;

}  // namespace

// Key, plain text and result never outlive the call. An area that cannot be
// had is absent (null), which the operation filling it reports; an empty one
// is present.
ResultCode CryptWithCardKey(uint8_t mode, const char* hexIn, uint32_t hexLength, char* hexOut) {
  SecureBuffer key = SecureBuffer::TryZeroed(card::kKeyFileReadLength);
  if (!hexIn || !hexOut || hexLength % kHexBlock != 0) return ResultCode::kCipherInput;
  const uint32_t size = hexLength / 2;
  SecureBuffer data = SecureBuffer::TryZeroed(size);
  if (const ResultCode code = HexToBytes(hexIn, hexLength, data.data()); Failed(code)) return code;

  if (const ResultCode code = card::SelectFileChecked(g_hCard, card::kKeyFile); Failed(code)) {
    return code;
  }
  uint32_t count = card::kKeyFileReadLength;
  if (const ResultCode code =
          card::ReadBinaryChecked(g_hCard, 0, key.data(), card::kKeyFileReadLength, &count);
      Failed(code)) {
    return code;
  }
  SecureBuffer result = SecureBuffer::TryZeroed(size);
  if (const ResultCode code =
          EcbCrypt(data.data(), size, key.data(), card::kKeyFileReadLength, mode, result.data());
      Failed(code)) {
    return code;
  }
  return BytesToHex(result.data(), size, hexOut);
}

}  // namespace varkel
