#include "crypto/ecb_blocks.h"

#include <openssl/des.h>

#include "base/wiped.h"

namespace varkel {

namespace {

// OpenSSL's const_DES_cblock carries no const of its own; the calls only read it.
const_DES_cblock* InBlock(const uint8_t* bytes) {
  return reinterpret_cast<const_DES_cblock*>(const_cast<uint8_t*>(bytes));
}
DES_cblock* OutBlock(uint8_t* bytes) {
  return reinterpret_cast<DES_cblock*>(bytes);
}

// OpenSSL 3 deprecates its DES primitives; they are the primitives this
// cipher is defined on, so the warning is silenced for these calls alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

void SetKey(const uint8_t* key, DES_key_schedule& schedule) {
  DES_set_key_unchecked(InBlock(key), &schedule);
}

void DesBlock(const uint8_t* in, uint8_t* out, DES_key_schedule& k1, int encrypt) {
  DES_ecb_encrypt(InBlock(in), OutBlock(out), &k1, encrypt);
}

void TripleDesBlock(const uint8_t* in, uint8_t* out, DES_key_schedule& k1, DES_key_schedule& k2,
                    DES_key_schedule& k3, int encrypt) {
  DES_ecb3_encrypt(InBlock(in), OutBlock(out), &k1, &k2, &k3, encrypt);
}

#pragma GCC diagnostic pop

struct Schedules {
  DES_key_schedule k1, k2, k3;
};

}  // namespace

ResultCode EcbBlocks(const uint8_t* input, uint32_t inputLength, const uint8_t* key,
                     uint32_t keyLength, uint8_t mode, uint8_t* output) {
  const int encrypt = mode == CRYPT_MODE_ENCRYPT ? DES_ENCRYPT : DES_DECRYPT;

  // The schedules are as secret as the key.
  Wiped<Schedules> s;
  SetKey(key, s->k1);
  if (keyLength == 8) {
    for (uint32_t i = 0; i < inputLength; i += kDesBlockSize)
      DesBlock(input + i, output + i, s->k1, encrypt);
    return ResultCode::kOk;
  }
  SetKey(key + 8, s->k2);
  SetKey(keyLength == 24 ? key + 16 : key, s->k3);
  for (uint32_t i = 0; i < inputLength; i += kDesBlockSize)
    TripleDesBlock(input + i, output + i, s->k1, s->k2, s->k3, encrypt);
  return ResultCode::kOk;
}

}  // namespace varkel
