// Card types as the control tells them apart: ATR byte 4 (TS being byte 0)
// and byte 5. Only type 1 changes the PIN commands.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace varkel::token {

// 1 to 4; 0 when the ATR names no type.
int CardTypeOfAtr(std::span<const uint8_t> atr);

// The ATR a simulated key of the type (1 to 4) answers: TS 3B, T0 6F (TB1, TC1
// and 15 historical bytes), the type in the first two historical bytes.
std::vector<uint8_t> AtrOfCardType(int cardType);

}  // namespace varkel::token
