#include "base/hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace varkel {
namespace {

TEST(BytesToHex, WritesTwoUpperCaseDigitsPerByteAndNothingMore) {
  const uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
  char text[10];
  std::memset(text, '#', sizeof text);
  ASSERT_EQ(BytesToHex(bytes, 4, text), ResultCode::kOk);
  EXPECT_EQ(std::string(text, sizeof text), "000FA5FF##");
}

TEST(BytesToHex, CountZeroWritesNothingButAbsentInputFails) {
  const uint8_t byte = 0x12;
  char text[2] = {'#', '#'};
  EXPECT_EQ(BytesToHex(&byte, 0, text), ResultCode::kOk);
  EXPECT_EQ(BytesToHex(nullptr, 0, text), ResultCode::kBadBuffer);
  EXPECT_EQ(BytesToHex(nullptr, 1, text), ResultCode::kBadBuffer);
  EXPECT_EQ(std::string(text, 2), "##");
}

struct HexCase {
  std::string text;
  std::vector<uint8_t> bytes;
};

TEST(HexToBytes, ReadsEitherCaseAndPadsAnOddLengthInFront) {
  const HexCase cases[] = {
      {"a5F0", {0xA5, 0xF0}},
      {"abc", {0x0A, 0xBC}},
      {"7", {0x07}},
      {"0123456789abcdefABCDEF",
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}},
  };
  for (const HexCase& c : cases) {
    std::vector<uint8_t> out(c.bytes.size() + 1, 0xEE);
    ASSERT_EQ(HexToBytes(c.text.data(), static_cast<uint32_t>(c.text.size()), out.data()),
              ResultCode::kOk)
        << c.text;
    EXPECT_EQ(out.back(), 0xEE) << c.text << ": wrote past (length + 1) / 2 bytes";
    out.pop_back();
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

TEST(HexToBytes, LengthZeroWritesNothing) {
  uint8_t out = 0xEE;
  EXPECT_EQ(HexToBytes("12", 0, &out), ResultCode::kOk);
  EXPECT_EQ(out, 0xEE);
}

TEST(HexToBytes, RefusesEveryCharacterThatIsNoDigit) {
  uint8_t out[4];
  for (const char* text : {"1G", "1 ", "-1", "0g", "zz", "Zz", "0x"})
    EXPECT_EQ(HexToBytes(text, 2, out), ResultCode::kBadHexDigit) << text;
  for (int c = 0; c < 256; ++c) {
    if (std::strchr("0123456789abcdefABCDEF", c) && c != 0) continue;
    const char text[2] = {'0', static_cast<char>(c)};
    EXPECT_EQ(HexToBytes(text, 2, out), ResultCode::kBadHexDigit) << c;
  }
}

TEST(HexToBytes, ReadsTheCountedLengthAndNotUpToATerminator) {
  const char text[] =
      "12\0"
      "34";
  uint8_t out[3];
  EXPECT_EQ(HexToBytes(text, 4, out), ResultCode::kBadHexDigit);
  EXPECT_EQ(out[0], 0x12) << "the pair before the bad digit stays";
  EXPECT_EQ(HexToBytes(text, 5, out), ResultCode::kBadHexDigit);
}

TEST(HexToBytes, AbsentBuffersFail) {
  uint8_t out[1];
  EXPECT_EQ(HexToBytes(nullptr, 2, out), ResultCode::kBadBuffer);
  EXPECT_EQ(HexToBytes("12", 2, nullptr), ResultCode::kBadBuffer);
}

// The whole-string forms the token files and the tools use: unlike
// HexToBytes, an odd count of digits is refused rather than padded.
TEST(HexText, ParsesEvenDigitsOfEitherCaseAndWritesUpperCase) {
  const struct {
    const char* text;
    std::optional<std::vector<uint8_t>> bytes;
  } cases[] = {
      {"", std::vector<uint8_t>{}}, {"00aBfF", std::vector<uint8_t>{0x00, 0xAB, 0xFF}},
      {"ABC", std::nullopt},        {"0G", std::nullopt},
      {"12 34", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseHex(c.text), c.bytes);
  }
  EXPECT_EQ(ToHex(std::vector<uint8_t>{0x00, 0xAB, 0xFF}), "00ABFF");
  EXPECT_EQ(ToHex({}), "");
}

TEST(Hex, RoundTrips) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  std::string text(512, '\0');
  ASSERT_EQ(BytesToHex(all.data(), 256, text.data()), ResultCode::kOk);
  std::vector<uint8_t> back(256);
  ASSERT_EQ(HexToBytes(text.data(), 512, back.data()), ResultCode::kOk);
  EXPECT_EQ(back, all);

  const std::string lower = "00ff7fa5c3";
  uint8_t bytes[5];
  ASSERT_EQ(HexToBytes(lower.data(), 10, bytes), ResultCode::kOk);
  char upper[10];
  ASSERT_EQ(BytesToHex(bytes, 5, upper), ResultCode::kOk);
  EXPECT_EQ(std::string(upper, 10), "00FF7FA5C3");
}

}  // namespace
}  // namespace varkel
