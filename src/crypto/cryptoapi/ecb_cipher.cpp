#include "crypto/ecb_blocks.h"

#include <cstring>

#include "crypto/cryptoapi/provider.h"

namespace varkel {

namespace {

ALG_ID Algorithm(uint32_t keyLength) {
  switch (keyLength) {
    case 8:
      return CALG_DES;
    case 16:
      return CALG_3DES_112;  // K3 = K1
    default:
      return CALG_3DES;
  }
}

}  // namespace

ResultCode EcbBlocks(const uint8_t* input, uint32_t inputLength, const uint8_t* key,
                     uint32_t keyLength, uint8_t mode, uint8_t* output) {
  cryptoapi::Key cipher(Algorithm(keyLength), key, keyLength);
  DWORD ecb = CRYPT_MODE_ECB;
  if (!cipher || !CryptSetKeyParam(cipher.Get(), KP_MODE, reinterpret_cast<BYTE*>(&ecb), 0))
    return ResultCode::kNoMemory;
  // The platform works in place; whole blocks and no final call, so no padding.
  std::memmove(output, input, inputLength);
  DWORD length = inputLength;
  const BOOL done = mode == CRYPT_MODE_ENCRYPT
                        ? CryptEncrypt(cipher.Get(), 0, FALSE, 0, output, &length, inputLength)
                        : CryptDecrypt(cipher.Get(), 0, FALSE, 0, output, &length);
  if (!done || length != inputLength) {
    SecureZeroMemory(output, inputLength);
    return ResultCode::kNoMemory;
  }
  return ResultCode::kOk;
}

}  // namespace varkel
