// What the card's answer-to-reset tells: the byte that picks the read size
// and the card type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/result_codes.h"

namespace varkel::card {

// Walks the interface bytes of the ATR (ISO/IEC 7816-3) and gives the
// second historical byte behind them. kBadAtr when TS is neither 3B nor 3F
// or the ATR is too short for the walk.
ResultCode GetAtrHistoricalByte(uint32_t card, uint32_t* value);

// The largest ATR ISO/IEC 7816-3 allows: GetCardType reads any ATR whole.
constexpr size_t kMaxAtrLength = 33;

// Card types 1 to 4 from ATR bytes 4 and 5. Any other form, and an ATR too
// short to hold the bytes that decide, leaves *type as the caller set it.
ResultCode GetCardType(uint32_t card, int32_t* type);

// The same decision on ATR bytes; nullopt for no known type. Only bytes the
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
