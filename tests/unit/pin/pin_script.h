// Card conversations of the PIN commands: ATRs of each card type and the
// PIN codes of the texts the tests type.
#pragma once

#include <string>

#include "base/hex.h"
#include "scripted_test.h"

namespace varkel::test {

// Byte 4 of the ATR names the card type: 15 is type 1, 01 type 2, 02 none.
inline const char kAtrType1[] = "3B 6F 00 00 15 20 10 11 12 13 14 15 16 17 18 19 1A 1B 1C";
inline const char kAtrType2[] = "3B 6F 00 00 01 20 10 11 12 13 14 15 16 17 18 19 1A 1B 1C";
inline const char kAtrNoType[] = "3B 6F 00 00 02 20 10 11 12 13 14 15 16 17 18 19 1A 1B 1C";

// PIN codes of the MD5 chain: 6 bytes for most card types, 8 for type 1.
struct Codes {
  const char* six;
  const char* eight;
};
inline constexpr Codes kAbc = {"900150989628", "9001509896287200"};
inline constexpr Codes k1234 = {"815200363155", "8152003631550059"};
inline constexpr Codes k12345678 = {"258340647107", "2583406471072584"};

// Every PIN command is answered into a 512-byte area.
inline Step PinStep(const std::string& command, const std::string& answer, uint32_t result = 0) {
  return {command, answer, result, 512};
}

inline std::string Lc(const std::string& code) {
  const uint8_t n = static_cast<uint8_t>(code.size() / 2);
  return ToHex({&n, 1});
}

// 00 20 00 P2 Lc code.
inline Step Verify(const char* reference, const std::string& code, const std::string& answer,
                   uint32_t result = 0) {
  return PinStep(std::string("00 20 00 ") + reference + " " + Lc(code) + " " + code, answer,
                 result);
}

}  // namespace varkel::test
