// The exchange rule every command of the control goes through: one
// PellTransmit with a response area whose size is the capacity, the status
// word set to 0 first and judged only when the library succeeded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/result_codes.h"
#include "card/apdu.h"
#include "card/status_words.h"

namespace varkel::card {

struct CardAnswer {
  // Bytes of the answer in the response area, never more than its size.
  uint32_t length = 0;
  uint32_t statusWord = 0;

  bool Ok() const { return sw::kSuccess.Matches(statusWord); }
  bool MoreData() const { return sw::kMoreData.Matches(statusWord); }
  // The bytes a 61xx answer announced, or any answer's low byte.
  uint8_t Sw2() const { return static_cast<uint8_t>(statusWord); }
  // x of a 63Cx answer; none for any other.
  std::optional<uint32_t> TriesLeft() const {
    if (!sw::kTriesLeft.Matches(statusWord)) return std::nullopt;
    return sw::kTriesLeft.Count(statusWord);
  }
};

// A nonzero result of the library comes back unchanged and the answer is
// then not to be judged.
ResultCode Exchange(uint32_t card, const CommandApdu& command, std::span<uint8_t> response,
                    CardAnswer& answer);

}  // namespace varkel::card
