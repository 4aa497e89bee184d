// Card types as the control tells them apart, by ATR bytes 4 and 5 (TS being
// byte 0): the rule the control and the simulated key share. Only type 1
// changes the PIN commands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace varkel::card {

// The card type (1 to 4) an ATR names; nullopt for no known type. Only bytes the
// card sent decide: byte 4 for every type, byte 5 as well for types 3 and 4.
inline std::optional<int32_t> CardTypeOfAtr(std::span<const uint8_t> atr) {
  if (atr.size() < 5) return std::nullopt;
  switch (atr[4]) {
    case 0x15:
      return 1;
    case 0x01:
      return 2;
    case 0x03:
      if (atr.size() >= 6) return atr[5] >= 0x40 ? 4 : 3;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace varkel::card
