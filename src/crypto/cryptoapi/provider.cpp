/*
 * Wraps CryptoAPI hash and key handles around one shared provider context. A constructor that
 * fails leaves its handle 0 instead of throwing, so callers test the object before using it, and
 * destructors release only a nonzero handle.
 */
#include "crypto/cryptoapi/provider.h"

#include <cstddef>
#include <cstring>

namespace varkel::cryptoapi {

namespace {

struct ProviderContext {
  HCRYPTPROV handle = 0;
  ProviderContext() {
    if (!CryptAcquireContextW(&handle, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
      handle = 0;
  }
  ~ProviderContext() {
    if (handle) CryptReleaseContext(handle, 0);
  }
};

// A plain-text key blob: header, key size, then the key bytes.
struct KeyBlob {
  BLOBHEADER header;
  DWORD size;
  uint8_t bytes[24];
  ~KeyBlob() { SecureZeroMemory(this, sizeof *this); }
};

}  // namespace

HCRYPTPROV Provider() {
  // Initialised once even when threads race here; a failed acquisition is kept too, so later calls
  // return 0 without retrying.
  static const ProviderContext context;
  return context.handle;
}

Hash::Hash(ALG_ID algorithm) {
  const HCRYPTPROV provider = Provider();
  if (!provider || !CryptCreateHash(provider, algorithm, 0, 0, &handle_)) handle_ = 0;
}

Hash::~Hash() {
  if (handle_) CryptDestroyHash(handle_);
}

bool Hash::Add(const void* data, size_t length) {
  // A length is a DWORD here; feed a longer run in parts.
  const BYTE* bytes = static_cast<const BYTE*>(data);
  while (length > 0) {
    // For example, 0x50000000 bytes go in as 0x40000000, then 0x10000000.
    const DWORD part = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    if (!CryptHashData(handle_, bytes, part, 0)) return false;
    bytes += part;
    length -= part;
  }
  return true;
}

bool Hash::Value(uint8_t* value, DWORD size) {
  DWORD written = size;
  // Reading the value finalises the hash, so no Add can follow; a size other than the digest's own
  // fails.
  return CryptGetHashParam(handle_, HP_HASHVAL, value, &written, 0) && written == size;
}

Key::Key(ALG_ID algorithm, const uint8_t* bytes, DWORD size) {
  const HCRYPTPROV provider = Provider();
  KeyBlob blob{};
  if (!provider || size > sizeof blob.bytes) return;
  blob.header = {PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, algorithm};
  blob.size = size;
  std::memcpy(blob.bytes, bytes, size);
  // Only the key bytes in use count: 12 for header and size plus an 8-byte key give 20, not the
  // full 36.
  const DWORD blobSize = static_cast<DWORD>(offsetof(KeyBlob, bytes) + size);
  if (!CryptImportKey(provider, reinterpret_cast<const BYTE*>(&blob), blobSize, 0, 0, &handle_))
    handle_ = 0;
}

Key::~Key() {
  if (handle_) CryptDestroyKey(handle_);
}

}  // namespace varkel::cryptoapi
