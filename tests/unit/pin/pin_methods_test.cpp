#include "pin/pin_methods.h"

#include <optional>

#include "base/result_codes.h"
#include "card/card_handle.h"
#include "pin_script.h"
#include "platform/com_ptr.h"

namespace varkel {
namespace {

using test::kAtrNoType;
using test::kAtrType1;
using test::kAtrType2;
using test::PinStep;
using test::Verify;

// An absent string when text is empty optional.
BStr Text(std::optional<std::u16string> text) {
  // Absent and empty must stay distinct, because VerifyUserPin answers "FALSE" to the one and "0"
  // to the other. When called inside an argument list, the temporary lives until the whole
  // expression ends, so the pointer from Get stays valid during the call.
  return text ? BStr(*text) : BStr();
}

class PinMethodsTest : public test::ScriptedTest {
 protected:
  void SetUp() override {
    ScriptedTest::SetUp();
    // The session handle is global, so a value left by an earlier test would otherwise carry over.
    g_hCard = 0;
  }
  // The exchanges the device library saw: the ATR reads and the commands.
  static std::vector<std::string> CardCalls() {
    std::vector<std::string> calls;
    for (const std::string& call : test::CallTexts())
      if (call.starts_with("GetATR") || call.starts_with("Transmit")) calls.push_back(call);
    return calls;
  }
};

// The number of kPinBlocked, as a device library may return it.
constexpr auto kBlockedNumber = static_cast<uint32_t>(ResultCode::kPinBlocked);

struct VerifyCase {
  const char* answer;
  uint32_t transmitResult;
  const char16_t* result;
};

TEST_F(PinMethodsTest, VerifyUserPinTurnsTheAnswerIntoItsString) {
  const VerifyCase cases[] = {
      {"9000", 0, u"1"},
      {"63C2", 0, u"0"},
      {"63C0", 0, u"-1"},
      {"6983", 0, u"-1"},
      {"6A88", 0, u"0"},
      {"", 0x80100016, u"0"},
      // A device library failure that shares the blocked code's number is
      // no answer of the card's: only the card's own blocked answer is "-1".
      {"", kBlockedNumber, u"0"},
  };
  test::SetAtr(kAtrType2);
  for (const VerifyCase& c : cases) {
    // hCard is never used: every value gives the same answer.
    for (LONG hCard : {0, 1, -1, 0x1F}) {
      test::Expect({Verify("F2", test::kAbc.six, c.answer, c.transmitResult)});
      EXPECT_EQ(VerifyUserPin(hCard, Text(u"abc").Get()), c.result) << c.answer << " " << hCard;
    }
  }
}

TEST_F(PinMethodsTest, VerifyUserPinCodeLengthFollowsTheCardType) {
  test::SetAtr(kAtrType1);
  test::Expect({Verify("F2", test::kAbc.eight, "9000")});
  EXPECT_EQ(VerifyUserPin(0, Text(u"abc").Get()), u"1");
  // An ATR that names no type is handled like the types with six-byte codes.
  test::SetAtr(kAtrNoType);
  test::Expect({Verify("F2", test::kAbc.six, "9000")});
  EXPECT_EQ(VerifyUserPin(0, Text(u"abc").Get()), u"1");
}

TEST_F(PinMethodsTest, VerifyUserPinLearnsOfABadLengthOnlyAfterTheAtrRead) {
  test::SetAtr(kAtrType2);
  EXPECT_EQ(VerifyUserPin(0, Text(u"").Get()), u"0");
  EXPECT_EQ(VerifyUserPin(0, Text(u"12345678901234567").Get()), u"0");
  // One ATR read for each refused PIN and no command after it: the code length comes from the ATR,
  // and only the derivation that follows judges the text.
  EXPECT_EQ(CardCalls(), (std::vector<std::string>{"GetATR", "GetATR"}));

  // Clears the recorded calls, so that the check below sees this call alone.
  test::Reset();
  test::SetAtr(kAtrType2);
  EXPECT_EQ(VerifyUserPin(0, Text(std::nullopt).Get()), u"FALSE");
  EXPECT_TRUE(test::Calls().empty()) << "an absent PIN touches nothing";

  // 16 bytes is still a PIN.
  test::Reset();
  test::SetAtr(kAtrType2);
  test::Expect({Verify("F2", "283000751724", "9000")});
  EXPECT_EQ(VerifyUserPin(0, Text(u"1234567890123456").Get()), u"1");
}

TEST_F(PinMethodsTest, VerifyUserPinFailsWithTheAtrRead) {
  test::SetAtr(kAtrType2);
  for (const uint32_t code : {0x80100016u, kBlockedNumber}) {
    test::FailCall(test::PellCall::GetATR, code);
    EXPECT_EQ(VerifyUserPin(0, Text(u"abc").Get()), u"0") << code;
  }
  EXPECT_TRUE(test::CallTexts("Transmit").empty());
}

struct ChangeCase {
  const char* atr;
  const char* command;
  const char* answer;
  const char16_t* result;
};

TEST_F(PinMethodsTest, ChangeUserPinSendsBothCodesInTheCardTypesForm) {
  // The rows below keep pointers into these two strings, which must therefore outlive the table.
  const std::string type1 = "80 24 00 F2 10 9001509896287200 8152003631550059";
  const std::string type2 = "80 5E 01 F2 0D 900150989628 FF 815200363155";
  const ChangeCase cases[] = {
      {kAtrType1, type1.c_str(), "9000", u"S_OK"},
      {kAtrType2, type2.c_str(), "9000", u"S_OK"},
      {kAtrNoType, type2.c_str(), "9000", u"S_OK"},
      // Whatever the card says but 9000, tries left included, is "FALSE".
      {kAtrType2, type2.c_str(), "63C2", u"FALSE"},
      {kAtrType2, type2.c_str(), "63C0", u"FALSE"},
      {kAtrType2, type2.c_str(), "6A88", u"FALSE"},
  };
  for (const ChangeCase& c : cases) {
    test::SetAtr(c.atr);
    for (LONG hCard : {0, 7}) {
      // One exchange is queued for each call; the handle passed in must make no difference to the
      // command.
      test::Expect({PinStep(c.command, c.answer)});
      EXPECT_EQ(ChangeUserPin(hCard, Text(u"abc").Get(), Text(u"1234").Get()), c.result)
          << c.command << " " << c.answer;
    }
  }
  // The old PIN is judged in the change command alone: no VERIFY before it.
  for (const std::string& call : test::CallTexts("Transmit"))
    EXPECT_FALSE(call.starts_with("Transmit 0020")) << call;
}

TEST_F(PinMethodsTest, ChangeUserPinRefusesBadLengthsBeforeAnyExchange) {
  test::SetAtr(kAtrType2);
  // One character more than the longest PIN.
  const std::u16string seventeen(17, u'1');
  EXPECT_EQ(ChangeUserPin(0, Text(u"abc").Get(), Text(seventeen).Get()), u"FALSE");
  EXPECT_EQ(ChangeUserPin(0, Text(seventeen).Get(), Text(u"abc").Get()), u"FALSE");
  EXPECT_EQ(ChangeUserPin(0, Text(u"").Get(), Text(u"abc").Get()), u"FALSE");
  EXPECT_EQ(ChangeUserPin(0, Text(u"abc").Get(), Text(std::nullopt).Get()), u"FALSE");
  // Characters up to the first zero count.
  EXPECT_EQ(ChangeUserPin(0, Text(std::u16string(u"\0abc", 4)).Get(), Text(u"abc").Get()),
            u"FALSE");
  // Unlike VerifyUserPin, this method checks both texts first, so not even the ATR is read.
  EXPECT_TRUE(CardCalls().empty());

  // Sixteen characters are still accepted, here as the old PIN, whose code comes first in the
  // command.
  test::Expect({PinStep("80 5E 01 F2 0D 283000751724 FF 900150989628", "9000")});
  EXPECT_EQ(ChangeUserPin(0, Text(u"1234567890123456").Get(), Text(u"abc").Get()), u"S_OK");
}

struct UnlockCase {
  const char* verifyAnswer;
  uint32_t verifyResult;
  const char* writeAnswer;  // null: the key write must not be sent
  const char16_t* result;
  // Last and with a default, so that only the row where the write itself fails has to give it.
  uint32_t writeResult = 0;
};

TEST_F(PinMethodsTest, UnLockUserPinVerifiesTheSoPinThenWritesTheUserPin) {
  const std::string write = "80 D4 00 00 0C F2 8A 11 FF 0F 13 900150989628";
  const UnlockCase cases[] = {
      {"9000", 0, "9000", u"S_OK"},
      {"9000", 0, "6982", u"S_FALSE"},
      {"63C0", 0, nullptr, u"0"},
      {"6983", 0, nullptr, u"0"},
      {"63C3", 0, nullptr, u"S_FALSE"},
      {"6A88", 0, nullptr, u"S_FALSE"},
      {"", 0x80100016, nullptr, u"S_FALSE"},
      // A device library failure that shares the blocked code's number is
      // no answer of the card's: only the SO PIN's own blocked answer is "0".
      {"", kBlockedNumber, nullptr, u"S_FALSE"},
      {"9000", 0, "", u"S_FALSE", kBlockedNumber},
  };
  test::SetAtr(kAtrType2);
  for (const UnlockCase& c : cases) {
    test::Expect({Verify("F1", test::k12345678.six, c.verifyAnswer, c.verifyResult)});
    if (c.writeAnswer) test::Expect({PinStep(write, c.writeAnswer, c.writeResult)});
    EXPECT_EQ(UnLockUserPin(Text(u"12345678").Get(), Text(u"abc").Get()), c.result)
        << c.verifyAnswer;
  }
}

TEST_F(PinMethodsTest, UnLockUserPinFailingAtTheAtrReadIsSFalseWhateverTheCode) {
  for (const uint32_t code : {kBlockedNumber, 0x80100069u}) {
    test::FailCall(test::PellCall::GetATR, code);
    EXPECT_EQ(UnLockUserPin(Text(u"12345678").Get(), Text(u"abc").Get()), u"S_FALSE") << code;
  }
}

// ISO/IEC 7816-3 allows 33 bytes; the type is read from the whole of it.
TEST_F(PinMethodsTest, EveryPinMethodTakesTheLargestAtr) {
  // Seven bytes up to the 10, then 11 to 2A, which is 26 more: 33 in all. The eight-byte codes
  // expected below show that it is taken as card type 1.
  test::SetAtr(
      "3B 6F 00 00 15 20 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27 "
      "28 29 "
      "2A");
  test::Expect({Verify("F2", test::kAbc.eight, "9000")});
  EXPECT_EQ(VerifyUserPin(0, Text(u"abc").Get()), u"1");
  test::Expect({PinStep("80 24 00 F2 10 9001509896287200 8152003631550059", "9000")});
  EXPECT_EQ(ChangeUserPin(0, Text(u"abc").Get(), Text(u"1234").Get()), u"S_OK");
  test::Expect({Verify("F1", test::k12345678.eight, "9000"),
                PinStep("80 D4 00 00 0E F2 9A 11 FF 0F 13 9001509896287200", "9000")});
  EXPECT_EQ(UnLockUserPin(Text(u"12345678").Get(), Text(u"abc").Get()), u"S_OK");
}

TEST_F(PinMethodsTest, UnLockUserPinOnCardTypeOneWritesEightBytes) {
  test::SetAtr(kAtrType1);
  // Both codes follow the card type, the SO PIN's in the VERIFY and the new user PIN's in the key
  // write.
  test::Expect({Verify("F1", test::k12345678.eight, "9000"),
                PinStep("80 D4 00 00 0E F2 9A 11 FF 0F 13 9001509896287200", "9000")});
  EXPECT_EQ(UnLockUserPin(Text(u"12345678").Get(), Text(u"abc").Get()), u"S_OK");
}

TEST_F(PinMethodsTest, UnLockUserPinRefusesBadLengthsBeforeAnyExchange) {
  test::SetAtr(kAtrType2);
  EXPECT_EQ(UnLockUserPin(Text(u"").Get(), Text(u"abc").Get()), u"S_FALSE");
  EXPECT_EQ(UnLockUserPin(Text(std::nullopt).Get(), Text(u"abc").Get()), u"S_FALSE");
  EXPECT_EQ(UnLockUserPin(Text(u"12345678").Get(), Text(std::nullopt).Get()), u"S_FALSE");
  // The SO PIN is good here, yet it is not presented, so a bad new PIN is found before the card
  // sees any command.
  EXPECT_EQ(UnLockUserPin(Text(u"12345678").Get(), Text(u"12345678901234567").Get()), u"S_FALSE");
  EXPECT_TRUE(CardCalls().empty());
}

TEST_F(PinMethodsTest, WithNoSessionTheLibraryDecides) {
  // No session: handle 0 goes to the library, which refuses it.
  test::SetAtr(kAtrType2);
  // The failure is set once and meets all three calls below. Each method turns it into its own
  // word for failure, and none reports a blocked PIN.
  test::FailCall(test::PellCall::Transmit, 0x80100003);
  EXPECT_EQ(VerifyUserPin(0, Text(u"1234").Get()), u"0");
  EXPECT_EQ(ChangeUserPin(0, Text(u"1234").Get(), Text(u"4321").Get()), u"FALSE");
  EXPECT_EQ(UnLockUserPin(Text(u"12345678").Get(), Text(u"1234").Get()), u"S_FALSE");
}

}  // namespace
}  // namespace varkel
