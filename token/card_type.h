// The ATRs of the simulated key's card types, which card/card_type.h tells
// apart.
#pragma once

#include <cstdint>
#include <vector>

namespace varkel::token {

// The ATR a simulated key of the type (1 to 4) answers: TS 3B, T0 6F (TB1, TC1
// and 15 historical bytes), the type in the first two historical bytes.
std::vector<uint8_t> AtrOfCardType(int cardType);

}  // namespace varkel::token
