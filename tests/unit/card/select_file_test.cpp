#include "card/select_file.h"

#include "card/apdu.h"
#include "card/exchange.h"
#include "card_script.h"

namespace varkel::card {
namespace {

using test::Step;

class SelectFileTest : public test::ScriptedTest {};

TEST(CommandApduTest, FactoriesGiveTheBytesTheirCommentsShow) {
  const auto hex = [](const CommandApdu& c) {
    std::string s;
    for (uint8_t b : c.bytes()) s += test::HexByte(b);
    return s;
  };
  // The 02 before the file id is the length of the data; the id goes high byte first.
  EXPECT_EQ(hex(CommandApdu::select(0xFF02)), "00A4020002FF02");
  EXPECT_EQ(hex(CommandApdu::transferSizeQuery()), "80CA000B02");
  EXPECT_EQ(hex(CommandApdu::readBinary(0x01C0, 0x3A)), "00B001C03A");
  EXPECT_EQ(hex(CommandApdu::getResponse(0x08)), "00C0000008");
  const uint8_t code[] = {0x12, 0x34};
  EXPECT_EQ(hex(CommandApdu::withData(0x00, 0x20, 0x00, 0xF2, code)), "002000F2021234");
}

struct SelectCase {
  const char* answer;
  // If not 0, the library call itself fails and there is no status word to translate.
  uint32_t transmitResult;
  ResultCode expected;
};

// 61xx counts as success by itself: nothing follows it (the script holds no
// GET RESPONSE, so one would be a mismatch).
TEST_F(SelectFileTest, StatusWordsAndLibraryCodes) {
  const SelectCase cases[] = {
      {"9000", 0, ResultCode::kOk},
      {"6110", 0, ResultCode::kOk},
      {"61FF", 0, ResultCode::kOk},
      {"6A82", 0, ResultCode{0x80106AF1}},
      {"6982", 0, ResultCode{0x801069F1}},
      {"6D00", 0, ResultCode{0x80106D6F}},
      {"0000", 0, ResultCode{0x8010006F}},
      {"6283", 0, StatusWordCode(0x6283)},
      {"", 0x80100016, ResultCode{0x80100016}},  // the library's code, unchanged
  };
  for (const SelectCase& c : cases) {
    test::Expect({{"00 A4 02 00 02 FF 02", c.answer, c.transmitResult, 512}});
    EXPECT_EQ(SelectFile(0, 0xFF02), c.expected) << c.answer;
  }
}

TEST_F(SelectFileTest, CheckedSelectStopsAboveFF03WithoutSending) {
  test::Expect({{"00 A4 02 00 02 FF 03", "9000"}, {"00 A4 02 00 02 00 01", "9000"}});
  EXPECT_EQ(SelectFileChecked(0, 0xFF03), ResultCode::kOk);
  EXPECT_EQ(SelectFileChecked(0, 0x0001), ResultCode::kOk);
  EXPECT_EQ(SelectFileChecked(0, 0xFF04), ResultCode::kFileId);
  EXPECT_EQ(SelectFileChecked(0, 0x10000), ResultCode::kFileId);
  EXPECT_EQ(test::CallTexts("Transmit").size(), 2u);
}

TEST_F(SelectFileTest, ExchangePassesTheCapacityAndAnswerLength) {
  test::Expect({{"80 CA 00 0B 02", "00 FF 9000", 0, 7}});
  uint8_t response[7] = {};
  CardAnswer answer;
  ASSERT_EQ(Exchange(0x1F, CommandApdu::transferSizeQuery(), response, answer), ResultCode::kOk);
  EXPECT_EQ(answer.length, 2u);
  EXPECT_EQ(answer.statusWord, 0x9000u);
  EXPECT_EQ(response[1], 0xFF);
}

}  // namespace
}  // namespace varkel::card
