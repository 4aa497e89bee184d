// The exchange rule every command of the control goes through: one
// PellTransmit with a response area whose size is the capacity, the status
// word set to 0 first and judged only when the library succeeded.
#pragma once

#include <cstdint>
#include <span>

#include "base/result_codes.h"
#include "card/apdu.h"

namespace varkel::card {

// Status words: SW1 in bits 8 to 15, SW2 in bits 0 to 7.
constexpr uint32_t kSwSuccess = 0x9000;
// 61xx: the card holds xx more bytes for a GET RESPONSE.
constexpr bool IsMoreData(uint32_t statusWord) {
  return (statusWord >> 8) == 0x61;
}
constexpr uint8_t Sw2(uint32_t statusWord) {
  return static_cast<uint8_t>(statusWord);
}

struct CardAnswer {
  // Bytes of the answer in the response area, never more than its size.
  uint32_t length = 0;
  uint32_t statusWord = 0;
};

// A nonzero result of the library comes back unchanged and the answer is
// then not to be judged.
ResultCode Exchange(uint32_t card, const CommandApdu& command, std::span<uint8_t> response,
                    CardAnswer& answer);

}  // namespace varkel::card
