#include "pin/pin_commands.h"

#include <vector>

#include "base/hex.h"
#include "pin_script.h"

namespace varkel {
namespace {

using test::PinStep;
using test::Verify;

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out(hex.size() / 2);
  EXPECT_EQ(HexToBytes(hex.data(), static_cast<uint32_t>(hex.size()), out.data()), ResultCode::kOk);
  return out;
}

std::string Hex(std::span<const uint8_t> bytes) {
  std::string out(2 * bytes.size(), '\0');
  EXPECT_EQ(BytesToHex(bytes.data(), static_cast<uint32_t>(bytes.size()), out.data()),
            ResultCode::kOk);
  return out;
}

TEST(PinCommandBytes, ChangeFormsFollowTheCardType) {
  const auto old6 = Bytes(test::kAbc.six), new6 = Bytes(test::k1234.six);
  const auto old8 = Bytes(test::kAbc.eight), new8 = Bytes(test::k1234.eight);
  // The fifth byte is the data length: 0x10 is 8 + 8 for the two codes.
  EXPECT_EQ(Hex(ChangePinCommand(1, old8, new8).bytes()),
            "802400F210"
            "9001509896287200"
            "8152003631550059");
  // The data length 0x0D is 6 + 1 + 6, with an FF byte between the old and the new code. Any type
  // but 1 takes this form.
  for (int32_t type : {0, 2, 3, 4})
    EXPECT_EQ(Hex(ChangePinCommand(type, old6, new6).bytes()),
              "805E01F20D"
              "900150989628"
              "FF"
              "815200363155")
        << type;
}

TEST(PinCommandBytes, UnlockRecordFollowsTheCardType) {
  PinKeyRecord record;
  UnlockRecord(1, Bytes(test::kAbc.eight), record);
  // The data is a six-byte head and the code: 0x0E is 6 + 8 here, and 0x0C is 6 + 6 below. The
  // head's second byte differs as well, 9A against 8A.
  EXPECT_EQ(Hex(WritePinKeyCommand(record).bytes()),
            "80D400000E"
            "F29A11FF0F13"
            "9001509896287200");
  PinKeyRecord other;
  UnlockRecord(2, Bytes(test::kAbc.six), other);
  EXPECT_EQ(Hex(WritePinKeyCommand(other).bytes()),
            "80D400000C"
            "F28A11FF0F13"
            "900150989628");
}

class PinCommandTest : public test::ScriptedTest {};

struct VerifyCase {
  const char* answer;
  uint32_t transmitResult;
  ResultCode expected;
  uint32_t triesLeft;  // 99: not written
};

TEST_F(PinCommandTest, VerifyReadsTheStatusWord) {
  const VerifyCase cases[] = {
      {"9000", 0, ResultCode::kOk, 99},
      {"63C5", 0, ResultCode::kPinIncorrect, 5},
      {"63C1", 0, ResultCode::kPinIncorrect, 1},
      {"63CF", 0, ResultCode::kPinIncorrect, 15},
      {"63C0", 0, ResultCode::kPinBlocked, 0},
      {"6983", 0, ResultCode::kPinBlocked, 99},
      {"6A88", 0, StatusWordCode(0x6A88), 99},
      {"6300", 0, StatusWordCode(0x6300), 99},
      {"", 0x80100016, ResultCode{0x80100016}, 99},  // the library's own code, unchanged
  };
  const auto code = Bytes(test::kAbc.six);
  for (const VerifyCase& c : cases) {
    test::Expect({Verify("F2", test::kAbc.six, c.answer, c.transmitResult)});
    uint32_t tries = 99;
    EXPECT_EQ(VerifyPinCode(0, kUserPinReference, code.data(), 6, &tries), c.expected) << c.answer;
    EXPECT_EQ(tries, c.triesLeft) << c.answer;
  }
}

TEST_F(PinCommandTest, VerifySendsTheReferenceAndAnyCodeLengthFromOneToSixteen) {
  const auto eight = Bytes(test::k12345678.eight);
  const std::vector<uint8_t> sixteen(16, 0x42);
  test::Expect({Verify("F1", test::k12345678.eight, "9000"), Verify("F2", Hex(sixteen), "9000")});
  uint32_t tries = 0;
  EXPECT_EQ(VerifyPinCode(0, kSoPinReference, eight.data(), 8, &tries), ResultCode::kOk);
  EXPECT_EQ(VerifyPinCode(0, kUserPinReference, sixteen.data(), 16, &tries), ResultCode::kOk);
}

TEST_F(PinCommandTest, VerifyRefusesBadCodeLengthsWithoutSending) {
  const std::vector<uint8_t> code(17, 0x11);
  uint32_t tries = 0;
  EXPECT_EQ(VerifyPinCode(0, kUserPinReference, code.data(), 0, &tries),
            ResultCode::kInvalidParameter);
  EXPECT_EQ(VerifyPinCode(0, kUserPinReference, code.data(), 17, &tries),
            ResultCode::kInvalidParameter);
  EXPECT_EQ(VerifyPinCode(0, kUserPinReference, nullptr, 6, &tries), ResultCode::kInvalidParameter);
  EXPECT_TRUE(test::CallTexts("Transmit").empty());
}

TEST_F(PinCommandTest, WritePinKeySendsTheRecordAndJudgesOnly9000) {
  PinKeyRecord record;
  UnlockRecord(2, Bytes(test::kAbc.six), record);
  const std::string command = "80 D4 00 00 0C F2 8A 11 FF 0F 13 900150989628";
  test::Expect(
      {PinStep(command, "9000"), PinStep(command, "6982"), PinStep(command, "", 0x80100016)});
  EXPECT_EQ(WritePinKey(0, &record), ResultCode::kOk);
  EXPECT_EQ(WritePinKey(0, &record), ResultCode{0x801069F1});
  EXPECT_EQ(WritePinKey(0, &record), ResultCode{0x80100016});
}

TEST_F(PinCommandTest, WritePinKeyRefusesAMissingOrBadRecordWithoutSending) {
  PinKeyRecord record;
  EXPECT_EQ(WritePinKey(0, nullptr), ResultCode::kInvalidParameter);
  EXPECT_EQ(WritePinKey(0, &record), ResultCode::kInvalidParameter) << "value length 0";
  record.valueLength = 17;
  EXPECT_EQ(WritePinKey(0, &record), ResultCode::kInvalidParameter);
  EXPECT_TRUE(test::CallTexts("Transmit").empty());
}

}  // namespace
}  // namespace varkel
