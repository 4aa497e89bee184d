/*
 * Checks how a card's answer is split into data and the status word in its last two bytes, and how
 * a block of bytes is copied out. In both, length is the room on the way in and the size on the
 * way out, so a caller with too little room learns how much it needs.
 */
#include "response.h"

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

namespace varkel::pcsc {
namespace {

struct SplitCase {
  const char* what;
  std::vector<uint8_t> answer;
  uint32_t capacity;
  LONG result;
  uint32_t length;      // out
  uint32_t statusWord;  // out; 0xDEAD when left alone
};

void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << c.what;
}

class SplitResponseTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitResponseTest, SplitsDataFromStatusWordWithinCapacity) {
  const SplitCase& c = GetParam();
  // The extra bytes also give the case with capacity 0 an area to check.
  std::vector<uint8_t> area(c.capacity + 4, 0xEE);  // guard bytes past the capacity
  uint32_t length = c.capacity;
  uint32_t statusWord = 0xDEAD;
  EXPECT_EQ(SplitResponse(c.answer, area.data(), &length, &statusWord), c.result);
  EXPECT_EQ(length, c.length);
  EXPECT_EQ(statusWord, c.statusWord);
  // A refused answer must leave the area untouched, so each byte is then expected to keep its
  // fill.
  const size_t written = c.result == SCARD_S_SUCCESS ? c.length : 0;
  for (size_t i = 0; i < written; ++i) EXPECT_EQ(area[i], c.answer[i]);
  for (size_t i = written; i < area.size(); ++i) EXPECT_EQ(area[i], 0xEE) << "byte " << i;
}

// Five bytes with room for two: 5 - 2 = 3 data bytes do not fit, so length becomes 3 and the
// status word is not written. An answer under two bytes has no status word, and length stays at
// 512.
INSTANTIATE_TEST_SUITE_P(
    Answers, SplitResponseTest,
    ::testing::Values(
        SplitCase{"status word only", {0x90, 0x00}, 512, SCARD_S_SUCCESS, 0, 0x9000},
        SplitCase{"data and 61xx", {0x01, 0x02, 0x61, 0x10}, 512, SCARD_S_SUCCESS, 2, 0x6110},
        SplitCase{"exactly the capacity", {0xAA, 0xBB, 0x90, 0x00}, 2, SCARD_S_SUCCESS, 2, 0x9000},
        SplitCase{"one byte too many",
                  {0xAA, 0xBB, 0xCC, 0x90, 0x00},
                  2,
                  SCARD_E_INSUFFICIENT_BUFFER,
                  3,
                  0xDEAD},
        SplitCase{
            "data into no room", {0xAA, 0x90, 0x00}, 0, SCARD_E_INSUFFICIENT_BUFFER, 1, 0xDEAD},
        SplitCase{"no status word", {0x90}, 512, SCARD_F_COMM_ERROR, 512, 0xDEAD},
        SplitCase{"empty answer", {}, 512, SCARD_F_COMM_ERROR, 512, 0xDEAD}),
    [](const auto& param) {
      // GoogleTest allows only letters, digits and underscores here, so "data and 61xx" becomes
      // "data_and_61xx".
      std::string name = param.param.what;
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(CopyOut, ReportsTheSizeNeededWhenTheAreaIsTooSmall) {
  const std::vector<uint8_t> atr{0x3B, 0x6F, 0x00, 0x00};
  uint8_t area[3] = {};
  uint32_t length = sizeof area;
  EXPECT_EQ(CopyOut(atr, area, &length), SCARD_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 4u);
  uint8_t big[64] = {};
  // The refused call left the needed size in length, so the room must be set again.
  length = sizeof big;
  EXPECT_EQ(CopyOut(atr, big, &length), SCARD_S_SUCCESS);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(big[1], 0x6F);
}

}  // namespace
}  // namespace varkel::pcsc
