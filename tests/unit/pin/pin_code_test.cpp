#include "pin/pin_code.h"

#include <gtest/gtest.h>

#include "base/hex.h"

#include <string>
#include <vector>

namespace varkel {
namespace {

std::string Derive(const char* text, uint8_t count) {
  std::vector<uint8_t> code(count, 0xEE);
  EXPECT_EQ(DerivePinCode(text, code.data(), count), ResultCode::kOk) << text;
  return ToHex(code);
}

TEST(PinCode, LengthFollowsCardType) {
  EXPECT_EQ(PinCodeLength(1), 8u);
  for (int32_t type : {0, 2, 3, 4, -1}) EXPECT_EQ(PinCodeLength(type), 6u) << type;
}

struct Vector {
  const char* text;
  uint8_t count;
  const char* code;
};

TEST(PinCode, DerivesFromTheMd5Chain) {
  const Vector vectors[] = {
      // MD5("abc") = 900150983CD24FB0D6963F7D28E17F72: six accepted bytes in
      // the first digest; the eighth needs the second digest (AF5DA9F45AF7A300...).
      {"abc", 6, "900150989628"},  {"abc", 8, "9001509896287200"},  {"abc", 7, "90015098962872"},
      {"1234", 6, "815200363155"}, {"12345678", 6, "258340647107"},
  };
  // For "abc" the bytes 90 01 50 98 are taken, 3C to D6 are skipped for their letters, and 96, 28
  // and 72 follow. The second digest's first fully decimal byte, 00, is the eighth.
  for (const Vector& v : vectors) EXPECT_EQ(Derive(v.text, v.count), v.code) << v.text;
}

TEST(PinCode, SixByteCodeIsThePrefixOfTheEightByteCode) {
  // Twelve hex digits are six bytes.
  for (const char* text : {"1234", "0000", "correct horse!!!"})
    EXPECT_EQ(Derive(text, 8).substr(0, 12), Derive(text, 6)) << text;
}

TEST(PinCode, EveryNibbleIsDecimal) {
  const std::string code = Derive("a PIN of 16 byte", 8);
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
}

TEST(PinCode, RefusesEmptyAndOverlongTextWithoutWriting) {
  uint8_t code[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(DerivePinCode("", code, 8), ResultCode::kPinLength);
  EXPECT_EQ(DerivePinCode("12345678901234567", code, 8), ResultCode::kPinLength);
  for (uint8_t b : code) EXPECT_EQ(b, 0xEE);
  EXPECT_EQ(DerivePinCode("1234567890123456", code, 8), ResultCode::kOk);
  EXPECT_EQ(DerivePinCode(nullptr, code, 8), ResultCode::kBadBuffer);
  EXPECT_EQ(DerivePinCode("1234", nullptr, 8), ResultCode::kBadBuffer);
}

}  // namespace
}  // namespace varkel
