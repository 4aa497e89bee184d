#include "token/card_type.h"

namespace varkel::token {

std::vector<uint8_t> AtrOfCardType(int cardType) {
  uint8_t typeBytes[2] = {0x01, 0x20};
  switch (cardType) {
    case 1:
      typeBytes[0] = 0x15;
      break;
    case 3:
      typeBytes[0] = 0x03;
      break;
    case 4:
      typeBytes[0] = 0x03;
      typeBytes[1] = 0x40;
      break;
    // Type 2 and unknown numbers keep the initial bytes.
    default:
      break;
  }
  std::vector<uint8_t> atr = {0x3B, 0x6F, 0x00, 0x00, typeBytes[0], typeBytes[1]};
  for (uint8_t b = 0x10; b <= 0x1C; ++b) atr.push_back(b);
  return atr;
}

}  // namespace varkel::token
