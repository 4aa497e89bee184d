// The platform's cryptographic provider and the handles made from it, each
// released by its owner. The enhanced RSA provider is the one that has DES
// and both forms of triple DES; a verify-only context keeps no key store.
#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <cstddef>
#include <cstdint>

namespace varkel::cryptoapi {

// The process's one provider context, acquired at first use; 0 when the
// platform gives none.
HCRYPTPROV Provider();

class Hash {
 public:
  explicit Hash(ALG_ID algorithm);
  ~Hash();
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  explicit operator bool() const { return handle_ != 0; }
  bool Add(const void* data, size_t length);
  // value: the caller's size bytes, the digest's exact size.
  bool Value(uint8_t* value, DWORD size);

 private:
  HCRYPTHASH handle_ = 0;
};

class Key {
 public:
  // Imports the key bytes as they are (a plain-text key blob, wiped after).
  Key(ALG_ID algorithm, const uint8_t* bytes, DWORD size);
  ~Key();
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  explicit operator bool() const { return handle_ != 0; }
  HCRYPTKEY Get() const { return handle_; }

 private:
  HCRYPTKEY handle_ = 0;
};

}  // namespace varkel::cryptoapi
