#include "card/exchange.h"

#include <algorithm>

#include "device/device_calls.h"

namespace varkel::card {

ResultCode Exchange(uint32_t card, const CommandApdu& command, std::span<uint8_t> response,
                    CardAnswer& answer) {
  const std::span<const uint8_t> bytes = command.bytes();
  const auto capacity = static_cast<uint32_t>(response.size());
  answer.length = capacity;
  answer.statusWord = 0;
  const ResultCode code = device::Transmit(card, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                           response.data(), &answer.length, &answer.statusWord);
  // A library that claims more than the area holds is not believed.
  answer.length = std::min(answer.length, capacity);
  return code;
}

}  // namespace varkel::card
