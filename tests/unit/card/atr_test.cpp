#include "card/atr.h"

#include "card_script.h"

namespace varkel::card {
namespace {

class AtrTest : public test::ScriptedTest {};

struct WalkCase {
  const char* name;
  const char* atr;
  ResultCode code;
  uint32_t value;
};

// Padding of zero bytes keeps each ATR just long enough for its walk.
const WalkCase kWalks[] = {
    {"T0 announces nothing: the byte at 3", "3B 00 00 41 00 00 00 00 00 00 00 00 00 00 00",
     ResultCode::kOk, 0x41},
    {"TS 3F walks like 3B", "3F 00 00 41 00 00 00 00 00 00 00 00 00 00 00", ResultCode::kOk, 0x41},
    {"TS 3C", "3C 00 00 41 00 00 00 00 00 00 00 00 00 00 00", ResultCode::kBadAtr, 0},
    {"one byte short of the walk", "3B 00 00 41 00 00 00 00 00 00 00 00 00 00", ResultCode::kBadAtr,
     0},
    {"an empty ATR", "", ResultCode::kBadAtr, 0},
    {"TS alone", "3B", ResultCode::kBadAtr, 0},
    {"TA1 TB1 TC1: skipped", "3B 70 11 22 33 00 42 00 00 00 00 00 00 00 00 00 00 00",
     ResultCode::kOk, 0x42},
    // A single pass that ends on TD1 does not skip what TD1 announces.
    {"TD1 announcing TA2 after one pass", "3B 80 10 00 43 00 00 00 00 00 00 00 00 00 00 00",
     ResultCode::kOk, 0x43},
    // TD1 announcing TD2: two passes, then TD2's own announcements are skipped.
    {"two passes, TD2 announces TA3", "3B 80 81 10 AA 00 44 00 00 00 00 00 00 00 00 00 00",
     ResultCode::kOk, 0x44},
    {"three passes", "3B 80 81 81 10 AA 00 45 00 00 00 00 00 00 00 00 00 00", ResultCode::kOk,
     0x45},
    {"a TD chain running past the end", "3B 80 81 81 81 81 81 81 81 81 81 81 81 81 81 81",
     ResultCode::kBadAtr, 0},
};

TEST_F(AtrTest, WalkToTheHistoricalByte) {
  for (const WalkCase& c : kWalks) {
    SCOPED_TRACE(c.name);
    test::SetAtr(c.atr);
    uint32_t value = 0;
    EXPECT_EQ(GetAtrHistoricalByte(0, &value), c.code);
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(AtrTest, WalkPassesTheLibrarysCode) {
  test::FailCall(test::PellCall::GetATR, 0x80100069);
  uint32_t value = 0;
  EXPECT_EQ(GetAtrHistoricalByte(0, &value), ResultCode{0x80100069});
}

struct TypeCase {
  const char* atr;
  int32_t type;
};

TEST_F(AtrTest, CardTypes) {
  const TypeCase cases[] = {
      {"3B 6F 00 00 15 00", 1},
      {"3B 6F 00 00 01 FF 11", 2},
      {"3B 6F 00 00 03 3F", 3},
      {"3B 6F 00 00 03 40", 4},
      {"3B 6F 00 00 03 FF", 4},
      {"3B 6F 00 00 02 40", -1},  // not a known form: the caller's value stays
      {"3B 6F 00 00 15", 1},      // five bytes tell type 1
      // The largest ATR ISO/IEC 7816-3 allows, 33 bytes, is read whole.
      {"3B 6F 00 00 01 20 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27 "
       "28 "
       "29 2A",
       2},
      {"3B 6F 00 00 03", -1},  // byte 5 is not there to tell 3 from 4
      {"3B 6F 00 00", -1},
      {"", -1},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.atr);
    test::SetAtr(c.atr);
    int32_t type = -1;
    EXPECT_EQ(GetCardType(0, &type), ResultCode::kOk);
    EXPECT_EQ(type, c.type);
  }
}

TEST_F(AtrTest, CardTypePassesTheLibrarysCode) {
  test::FailCall(test::PellCall::GetATR, 0x80100069);
  int32_t type = 5;
  EXPECT_EQ(GetCardType(0, &type), ResultCode{0x80100069});
  EXPECT_EQ(type, 5);
}

}  // namespace
}  // namespace varkel::card
