// The card engine, command by command, as scripted conversations.
#include <string>
#include <vector>

#include "token/card_type.h"
#include "token_fixture.h"

namespace varkel::token {
namespace {

struct Step {
  std::string command;
  std::string answer;
};

class SimCardTest : public TokenFolder {
 protected:
  void Run(const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
      std::string expected = steps[i].answer;
      std::erase(expected, ' ');
      ASSERT_EQ(Send(steps[i].command), expected)
          << "at step " << i + 1 << ": " << steps[i].command;
    }
  }
};

constexpr char kUserCode[] = "815200363155";
constexpr char kSoCode[] = "258340647107";
constexpr char kWrongCode[] = "000000000000";

std::string VerifyUser(const std::string& code) {
  return "00 20 00 F2 06 " + code;
}
std::string VerifySo(const std::string& code) {
  return "00 20 00 F1 06 " + code;
}

TEST_F(SimCardTest, FilesAndQueriesAnswerAsARealCard) {
  Insert(ExampleImage());
  Run({
      {"00 B0 00 00 02", "6986"},  // no file selected yet
      {"00 A4 02 00 02 FF 02", "9000"},
      {"00 B0 00 00 02", "0005 9000"},
      {"00 B0 00 02 05", "416C696365 9000"},
      {"00 B0 00 02 10", "416C696365 6282"},  // the file ends first
      {"00 B0 00 07 01", "6B00"},             // offset at the end
      {"00 B0 80 00 01", "6B00"},
      {"00 B0 00 00", "6700"},  // no Le
      {"00 A4 02 00 02 FF 02 00", "620B 80020007 820101 8302FF02 9000"},
      {"00 A4 02 0C 02 00 01", "9000"},
      {"00 B0 00 00 00", "00112233445566778899AABBCCDDEEFF 6282"},  // Le 00 asks for 256
      {"00 A4 02 00 02 12 34", "6A82"},
      {"00 B0 00 0F 01", "FF 9000"},  // a failed select keeps the current file
      {"00 A4 04 00 02 FF 02", "6A86"},
      {"00 A4 02 00 01 FF", "6700"},
      {"80 CA 00 0B 02", "00FA 9000"},
      {"80 CA 00 0B 01", "6C02"},
      {"80 CA 00 0C 02", "6A88"},
      {"00 C0 00 00 02", "6985"},  // nothing waits for GET RESPONSE
      {"00 84 00 00 08", "6D00"},
      {"80 24 00 F2 10 815200363155 0000 111111111111 0000", "6D00"},  // not on type 2
      {"A0 A4 02 00 02 FF 02", "6E00"},
      {"00 A4 02", "6700"},
      {"00 B0 00 00 00 00 10", "6700"},  // extended lengths are not spoken
      {"00 A4 02 00 03 FF 02", "6700"},  // Lc says more than there is
  });
}

TEST_F(SimCardTest, WithoutATransferSizeTheQueryIsUnknown) {
  TokenImage image = ExampleImage();
  image.transferSize.reset();
  Insert(image);
  Run({{"80 CA 00 0B 02", "6D00"}});
}

TEST_F(SimCardTest, GetResponseModeHandsDataOutIn61xx) {
  TokenImage image = ExampleImage();
  image.getResponse = true;
  Insert(image);
  Run({
      {"00 A4 02 00 02 FF 02", "610D"},
      {"00 C0 00 00 0D", "620B 80020007 820101 8302FF02 9000"},
      {"00 C0 00 00 0D", "6985"},  // handed out once
      {"00 B0 00 00 02", "6102"},
      {"00 C0 00 00 02", "0005 9000"},
      {"00 B0 00 02 10", "6105"},
      {"00 C0 00 00 08", "6C05"},         // more than waits: the exact count
      {"00 C0 00 00 02", "416C 6103"},    // less: the rest stays
      {"00 C0 00 00 03", "696365 6282"},  // the read's own status comes last
      {"00 B0 00 00 02", "6102"},
      {"80 CA 00 0B 02", "00FA 9000"},  // answered at once; the waiting data is gone
      {"00 C0 00 00 02", "6985"},
      {"00 A4 02 0C 02 FF 02", "9000"},  // no data asked, none to fetch
      {"00 A4 02 00 02 12 34", "6A82"},
  });
}

TEST_F(SimCardTest, GetResponseModeCarriesAFull256ByteRead) {
  TokenImage image = ExampleImage();
  image.getResponse = true;
  image.files[0x0002] = std::vector<uint8_t>(300, 0x5A);
  Insert(image);
  std::string full;
  for (int i = 0; i < 256; ++i) full += "5A";
  Run({
      {"00 A4 02 0C 02 00 02", "9000"},
      {"00 B0 00 00 00", "6100"},
      {"00 C0 00 00 00", full + "9000"},
  });
}

TEST_F(SimCardTest, VerifyCountsDownBlocksAndRestoresTries) {
  Insert(ExampleImage());
  Run({
      {"00 20 00 F2", "63C3"},  // without data: the tries left
      {VerifyUser(kUserCode), "9000"},
      {"00 20 00 F2", "9000"},  // verified in this session
      {VerifyUser(kWrongCode), "63C2"},
      {"00 20 00 F2", "63C2"},  // a miss cancels the verification
      {VerifyUser(kUserCode), "9000"},
      {VerifyUser(kWrongCode), "63C2"},  // the match gave all three back
      {VerifyUser(kWrongCode), "63C1"},
      {VerifyUser(kWrongCode), "63C0"},
      {VerifyUser(kUserCode), "6983"},  // blocked, even for the right code
      {"00 20 00 F2", "6983"},
      {"00 20 00 F3 06 815200363155", "6A88"},
      {"00 20 01 F2 06 815200363155", "6A86"},
      {"00 20 00 F2 06 815200363155 00", "6700"},
  });
  EXPECT_EQ(Stored().pins.at(0xF2).tries, 0);
  EXPECT_EQ(Stored().pins.at(0xF1).tries, 5);

  std::string error;
  card_ = SimCard::Open(imagePath_, &error);  // a restart
  ASSERT_TRUE(card_) << error;
  Run({{VerifyUser(kUserCode), "6983"}});
}

TEST_F(SimCardTest, ChangeWithSeparatorJudgesTheOldCode) {
  Insert(ExampleImage());
  Run({
      {"80 5E 01 F2 0D 815200363155 FF 111111111111", "9000"},
      {VerifyUser(kUserCode), "63C2"},
      {VerifyUser("111111111111"), "9000"},
      {"80 5E 01 F2 0D 000000000000 FF 222222222222", "63C2"},
      {"80 5E 01 F2 0D 111111111111 00 222222222222", "6A80"},
      {"80 5E 01 F2 0C 111111111111 222222222222", "6700"},
      {"80 5E 00 F2 0D 111111111111 FF 222222222222", "6A86"},
      {"80 5E 01 F3 0D 111111111111 FF 222222222222", "6A88"},
      {"80 24 00 F2 10 1111111111111111 2222222222222222", "6D00"},  // type 1's form
  });
  const PinState stored = Stored().pins.at(0xF2);
  EXPECT_EQ(ToHex(stored.code), "111111111111");
  EXPECT_EQ(stored.tries, 2);  // the wrong old code counted down

  std::string error;
  card_ = SimCard::Open(imagePath_, &error);  // the new code survives a restart
  ASSERT_TRUE(card_) << error;
  Run({{VerifyUser("111111111111"), "9000"}});
}

TEST_F(SimCardTest, ChangeOfABlockedPinIsRefused) {
  TokenImage image = ExampleImage();
  image.pins[0xF2].tries = 1;
  Insert(image);
  Run({
      {"80 5E 01 F2 0D 000000000000 FF 111111111111", "63C0"},
      {"80 5E 01 F2 0D 815200363155 FF 111111111111", "6983"},
  });
  EXPECT_EQ(ToHex(Stored().pins.at(0xF2).code), kUserCode);
}

TEST_F(SimCardTest, CardType1ChangesWithTwoHalves) {
  TokenImage image = ExampleImage();
  image.atr = AtrOfCardType(1);
  image.pins[0xF2].code = Bytes("1122334455667788");
  Insert(image);
  Run({
      {"80 24 00 F2 10 1122334455667788 8877665544332211", "9000"},
      {"80 24 00 F2 10 1122334455667788 0000000000000000", "63C2"},
      {"80 24 00 F2 0F 11223344556677 8877665544332211", "6700"},
      {"80 24 01 F2 10 8877665544332211 1122334455667788", "6A86"},
      {"80 5E 01 F2 11 8877665544332211 FF 1122334455667788", "6D00"},  // the other form
      {"00 20 00 F2 08 8877665544332211", "9000"},
  });
}

// The type is the control's reading of the ATR: a five-byte ATR already
// names type 1.
TEST_F(SimCardTest, AShortAtrOfType1ChangesWithTwoHalvesToo) {
  TokenImage image = ExampleImage();
  image.atr = AtrOfCardType(1);
  image.atr.resize(5);
  image.pins[0xF2].code = Bytes("1122334455667788");
  Insert(image);
  Run({
      {"80 24 00 F2 10 1122334455667788 8877665544332211", "9000"},
      {"80 5E 01 F2 11 8877665544332211 FF 1122334455667788", "6D00"},
  });
}

TEST_F(SimCardTest, KeyWriteNeedsTheSoPinOfThisSession) {
  Insert(ExampleImage());
  const std::string write = "80 D4 00 00 0C F2 8A 11 FF 0F 13 123456123456";
  Run({
      {VerifyUser(kWrongCode), "63C2"},
      {VerifyUser(kWrongCode), "63C1"},
      {VerifyUser(kWrongCode), "63C0"},
      {write, "6982"},
      {VerifySo(kWrongCode), "63C4"},
      {write, "6982"},
      {VerifySo(kSoCode), "9000"},
      {"80 D4 00 00 06 F2 8A 11 FF 0F 13", "6700"},  // no value
      {"80 D4 00 01 0C F2 8A 11 FF 0F 13 123456123456", "6A86"},
      {"80 D4 00 00 0C F3 8A 11 FF 0F 13 123456123456", "6A88"},
      {write, "9000"},
      {VerifyUser("123456123456"), "9000"},  // unblocked
      {VerifyUser(kWrongCode), "63C2"},      // with all its tries
  });
  const TokenImage stored = Stored();
  EXPECT_EQ(ToHex(stored.pins.at(0xF2).code), "123456123456");
  EXPECT_EQ(stored.pins.at(0xF1).tries, 5);

  card_->Reset();  // a new card session forgets the SO
  Run({{write, "6982"}});
  Run({
      {VerifySo(kSoCode), "9000"},
      {VerifySo(kWrongCode), "63C4"},  // a miss cancels it
      {write, "6982"},
  });
}

}  // namespace
}  // namespace varkel::token
