// The SHA-1 messages and digests of FIPS 180's examples, for the digest on
// every platform and for the method over it.
#pragma once

#include <string>

namespace varkel {

struct Fips180Vector {
  std::string message;
  const char* digest;
};

inline const Fips180Vector kFips180[] = {
    {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
    {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
};

}  // namespace varkel
