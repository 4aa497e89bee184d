#include "crypto/ecb_cipher.h"

#include "crypto/ecb_blocks.h"

namespace varkel {

ResultCode EcbCrypt(const uint8_t* input, uint32_t inputLength, const uint8_t* key,
                    uint32_t keyLength, uint8_t mode, uint8_t* output) {
  if (!input || !key || !output) return ResultCode::kBadBuffer;
  if (inputLength % kDesBlockSize != 0) return ResultCode::kDataLength;
  if (keyLength != 8 && keyLength != 16 && keyLength != 24) return ResultCode::kKeyLength;
  // The mode is judged before the first block; no blocks, no judgement.
  if (inputLength == 0) return ResultCode::kOk;
  if (mode != CRYPT_MODE_ENCRYPT && mode != CRYPT_MODE_DECRYPT) return ResultCode::kCryptMode;
  return EcbBlocks(input, inputLength, key, keyLength, mode, output);
}

}  // namespace varkel
