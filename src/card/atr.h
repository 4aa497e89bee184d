// What the card's answer-to-reset tells: the byte that picks the read size
// and the card type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result_codes.h"
#include "card/card_type.h"

namespace varkel::card {

// Walks the interface bytes of the ATR (ISO/IEC 7816-3) and gives the
// second historical byte behind them. kBadAtr when TS is neither 3B nor 3F
// or the ATR is too short for the walk.
ResultCode GetAtrHistoricalByte(uint32_t card, uint32_t* value);

// The largest ATR ISO/IEC 7816-3 allows: GetCardType reads any ATR whole.
constexpr size_t kMaxAtrLength = 33;

// Card types 1 to 4 from ATR bytes 4 and 5 (CardTypeOfAtr). Any other form,
// and an ATR too short to hold the bytes that decide, leaves *type as the
// caller set it.
ResultCode GetCardType(uint32_t card, int32_t* type);

}  // namespace varkel::card
