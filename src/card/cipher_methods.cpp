#include "card/cipher_methods.h"

#include <cstdint>
#include <mutex>
#include <new>

#include "base/single_byte_text.h"
#include "card/card_key_cipher.h"
#include "card/card_lock.h"
#include "platform/thread.h"

namespace varkel {

std::u16string OrvCrypt(LONG, LONG lAlgID, LONG lCryptMode, BSTR bstrInData, LONG lInDataLen) {
  if (int64_t{lInDataLen} > static_cast<int64_t>(CharacterCount(bstrInData))) return u"FALSE";
  // A negative length would pass the block check below; it is no length.
  if (lInDataLen % 16 != 0 || lInDataLen < 0) return u"FALSE";
  const auto length = static_cast<uint32_t>(lInDataLen);
  try {
    const SingleByteText data(bstrInData);
    std::string output(length, '\0');
    if (lAlgID != 0) return u"FALSE";

    // The wait is no card work: other pages' card calls go on meanwhile.
    Sleep(kCryptWaitMs);
    const std::lock_guard cardLock(g_cardLock);
    // A form shorter than the characters asked for held characters that are
    // no hex digits; an absent text is the empty one.
    if (data.Size() < length) return u"FALSE";
    const char* hex = data.Absent() ? "" : data.CStr();
    if (CryptWithCardKey(static_cast<uint8_t>(lCryptMode), hex, length, output.data()) != kOk) {
      return u"FALSE";
    }
    return std::u16string(output.begin(), output.end());
  } catch (const std::bad_alloc&) {
    return u"FALSE";
  }
}

}  // namespace varkel
