#include "card/user_name.h"

#include <algorithm>
#include <array>

#include "card/read_binary.h"
#include "card/select_file.h"

namespace varkel::card {

ResultCode ReadUserName(uint32_t card, char* name) {
  if (!name) return ResultCode::kBadBuffer;
  if (const ResultCode code = SelectFile(card, kUserNameFile); Failed(code)) return code;

  std::array<uint8_t, 2> stored{};
  uint32_t count = 0;
  if (const ResultCode code = ReadBinary(card, 0, stored.data(), 2, &count); Failed(code)) {
    return code;
  }
  if (count != 2) return ResultCode::kShortRead;
  const uint32_t length = stored[0] * 256u + stored[1];
  if (length >= kUserNameBufferSize) return ResultCode::kBadBuffer;

  if (length != 0) {
    std::array<uint8_t, kUserNameBufferSize> work{};
    if (const ResultCode code = ReadBinary(card, 2, work.data(), length, &count); Failed(code)) {
      return code;
    }
    if (count != length) return ResultCode::kShortRead;
    std::copy_n(work.begin(), length, name);
  }
  name[length] = '\0';
  return ResultCode::kOk;
}

}  // namespace varkel::card
