#include "card/select_file.h"

#include <array>

#include "card/exchange.h"

namespace varkel::card {

ResultCode SelectFile(uint32_t card, uint16_t fileId) {
  std::array<uint8_t, 512> response{};
  CardAnswer answer;
  if (const ResultCode code = Exchange(card, CommandApdu::select(fileId), response, answer);
      Failed(code)) {
    return code;
  }
  if (answer.Ok() || answer.MoreData()) return ResultCode::kOk;
  return StatusWordCode(answer.statusWord);
}

ResultCode SelectFileChecked(uint32_t card, uint32_t fileId) {
  if (fileId > kMaxCheckedFileId) return ResultCode::kFileId;
  return SelectFile(card, static_cast<uint16_t>(fileId));
}

}  // namespace varkel::card
