#include "card/cipher_methods.h"

#include <cstdint>
#include <mutex>
#include <new>

#include "platform/single_byte_text.h"
#include "card/card_key_cipher.h"
#include "card/card_lock.h"
#include "platform/thread.h"

namespace varkel {

OleString OrvCrypt(LONG, LONG lAlgID, LONG lCryptMode, BSTR bstrInData, LONG lInDataLen) {
  if (int64_t{lInDataLen} > static_cast<int64_t>(CharacterCount(bstrInData)))
    return OLESTR("FALSE");
  // A negative length would pass the block check below; it is no length.
  if (lInDataLen % 16 != 0 || lInDataLen < 0) return OLESTR("FALSE");
  const auto length = static_cast<uint32_t>(lInDataLen);
  try {
    const SingleByteText data(bstrInData);
    std::string output(length, '\0');
    if (lAlgID != 0) return OLESTR("FALSE");

    // The wait is no card work: other pages' card calls go on meanwhile.
    Sleep(kCryptWaitMs);
    const std::lock_guard cardLock(g_cardLock);
    // A form shorter than the characters asked for held characters that are
    // no hex digits; an absent text is the empty one.
    if (data.Size() < length) return OLESTR("FALSE");
    const char* hex = data.Absent() ? "" : data.CStr();
    if (CryptWithCardKey(static_cast<uint8_t>(lCryptMode), hex, length, output.data()) !=
        ResultCode::kOk) {
      return OLESTR("FALSE");
    }
    return OleString(output.begin(), output.end());
  } catch (const std::bad_alloc&) {
    return OLESTR("FALSE");
  }
}

}  // namespace varkel
