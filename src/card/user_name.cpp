/*
 * Reads a length-prefixed name in two steps, the two length bytes at offset 0 and then the name at
 * offset 2. The caller's area is written only once everything has arrived, so a failure leaves it
 * as it was.
 */
#include "card/user_name.h"

#include <algorithm>
#include <array>

#include "card/read_binary.h"
#include "card/select_file.h"

namespace varkel::card {

ResultCode ReadUserName(uint32_t card, char* name) {
  if (!name) return E_BAD_BUFFER;
  if (ResultCode code = SelectFile(card, kUserNameFile)) return code;

  std::array<uint8_t, 2> stored{};
  uint32_t count = 0;
  if (ResultCode code = ReadBinary(card, 0, stored.data(), 2, &count)) return code;
  // ReadBinary reports success on a short read, so the count has to be checked here.
  if (count != 2) return E_SHORT_READ;
  const uint32_t length = stored[0] * 256u + stored[1];
  // Bytes 00 05 give 5. 256 is refused because the NUL would then fall outside the area.
  if (length >= kUserNameBufferSize) return E_BAD_BUFFER;

  if (length != 0) {
    std::array<uint8_t, kUserNameBufferSize> work{};
    if (ResultCode code = ReadBinary(card, 2, work.data(), length, &count)) return code;
    if (count != length) return E_SHORT_READ;
    std::copy_n(work.begin(), length, name);
  }
  name[length] = '\0';
  return kOk;
}

}  // namespace varkel::card
