#include "crypto/digest_methods.h"

#include <new>

#include "control/single_byte_text.h"
#include "crypto/digest.h"
#include "crypto/hex.h"

namespace varkel {

namespace {

constexpr char16_t kFalse[] = u"FALSE";

}  // namespace

std::u16string OrvSHA1(BSTR bstrInData, LONG lInDataLen) {
  // A negative length means nothing; it fails like a zero one. An absent text
  // counts as empty and so fails here too.
  if (lInDataLen <= 0) return kFalse;
  const auto length = static_cast<uint32_t>(lInDataLen);
  if (length > CharacterCount(bstrInData)) return kFalse;

  uint8_t digest[kSha1DigestSize];
  try {
    const SingleByteText text(bstrInData);
    // Characters the code page folds together leave fewer bytes than
    // characters; a length past the bytes is too long as well.
    if (length > text.Size()) return kFalse;
    if (Sha1Digest(text.Bytes(), length, digest) != kOk) return kFalse;
  } catch (const std::bad_alloc&) {
    return kFalse;
  }

  char hex[2 * kSha1DigestSize + 1] = {};
  if (BytesToHex(digest, kSha1DigestSize, hex) != kOk) return kFalse;
  return std::u16string(hex, hex + 2 * kSha1DigestSize);
}

}  // namespace varkel
