/*
 * Sends one SELECT FILE and turns the card's answer into a result code; the checked form first
 * limits the identifier.
 */
#include "card/select_file.h"

#include <array>

#include "card/exchange.h"

namespace varkel::card {

ResultCode SelectFile(uint32_t card, uint16_t fileId) {
  std::array<uint8_t, 512> response{};
  CardAnswer answer;
  if (ResultCode code = Exchange(card, CommandApdu::select(fileId), response, answer)) {
    return code;
  }
  if (answer.statusWord == kSwSuccess || IsMoreData(answer.statusWord)) return kOk;
  return StatusWordCode(answer.statusWord);
}

ResultCode SelectFileChecked(uint32_t card, uint32_t fileId) {
  // This must precede the cast: cut to 16 bits, 0x10001 would become 0x0001 and select the key
  // file.
  if (fileId > kMaxCheckedFileId) return E_FILE_ID;
  return SelectFile(card, static_cast<uint16_t>(fileId));
}

}  // namespace varkel::card
