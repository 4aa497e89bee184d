#include "card/card_key_cipher.h"

#include <openssl/crypto.h>

#include <memory>
#include <new>

#include "base/hex.h"
#include "card/card_handle.h"
#include "card/key_file.h"
#include "card/read_binary.h"
#include "card/select_file.h"
#include "crypto/ecb_cipher.h"

namespace varkel {

namespace {

// Key, plain text and result never outlive the call. An area that cannot be
// had is absent (null), which the operation filling it reports; an empty one
// is present.
class WipedArea {
 public:
  explicit WipedArea(uint32_t size) : size_(size), bytes_(new (std::nothrow) uint8_t[size]()) {}
  ~WipedArea() {
    if (bytes_) OPENSSL_cleanse(bytes_.get(), size_);
  }
  WipedArea(const WipedArea&) = delete;
  WipedArea& operator=(const WipedArea&) = delete;
  uint8_t* Get() const { return bytes_.get(); }

 private:
  uint32_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
};

// Each 8-byte block is 16 hex digits.
constexpr uint32_t kHexBlock = 16;

}  // namespace

ResultCode CryptWithCardKey(uint8_t mode, const char* hexIn, uint32_t hexLength, char* hexOut) {
  WipedArea key(card::kKeyFileReadLength);
  if (!hexIn || !hexOut || hexLength % kHexBlock != 0) return E_CIPHER_INPUT;
  const uint32_t size = hexLength / 2;
  WipedArea data(size);
  if (ResultCode code = HexToBytes(hexIn, hexLength, data.Get())) return code;

  if (ResultCode code = card::SelectFileChecked(g_hCard, card::kKeyFile)) return code;
  uint32_t count = card::kKeyFileReadLength;
  if (ResultCode code =
          card::ReadBinaryChecked(g_hCard, 0, key.Get(), card::kKeyFileReadLength, &count)) {
    return code;
  }
  WipedArea result(size);
  if (ResultCode code =
          EcbCrypt(data.Get(), size, key.Get(), card::kKeyFileReadLength, mode, result.Get())) {
    return code;
  }
  return BytesToHex(result.Get(), size, hexOut);
}

}  // namespace varkel
