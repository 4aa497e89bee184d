// With the system ANSI code page 936 a Chinese character takes two bytes:
// lengths in characters and in bytes part ways.
#include <stdlib.h>

#include "card/card_handle.h"
#include "pin/pin_methods.h"
#include "pin_script.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"

namespace varkel {
namespace {

using test::kAtrType2;
using test::PinStep;

// 16 characters, 32 bytes in code page 936.
const std::u16string kSixteenWide(16, u'\u4E2D');
// 8 characters, 16 bytes: D6 D0 CE C4, four times.
const std::u16string kEightWide = u"\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587";

class PinMethodsInCodePage936 : public test::ScriptedTest {
 protected:
  void SetUp() override {
    setenv("VARKEL_ACP", "936", 1);
    ASSERT_EQ(GetACP(), 936u);
    ScriptedTest::SetUp();
    g_hCard = 0;
    test::SetAtr(kAtrType2);
  }
  void TearDown() override {
    ScriptedTest::TearDown();
    unsetenv("VARKEL_ACP");
  }
};

TEST_F(PinMethodsInCodePage936, SixteenCharactersOfMoreThanSixteenBytesAreNoPin) {
  const BStr wide(kSixteenWide), abc(u"abc");
  EXPECT_EQ(ChangeUserPin(0, abc.Get(), wide.Get()), u"FALSE");
  EXPECT_EQ(UnLockUserPin(abc.Get(), wide.Get()), u"S_FALSE");
  EXPECT_TRUE(test::Calls().empty()) << "refused before any exchange";
  // Verify learns of it from the derivation, after the ATR read.
  EXPECT_EQ(VerifyUserPin(0, wide.Get()), u"0");
  EXPECT_EQ(test::CallTexts("Transmit").size(), 0u);
}

TEST_F(PinMethodsInCodePage936, SixteenBytesOfEightCharactersArePresented) {
  test::Expect({PinStep("80 5E 01 F2 0D 900150989628 FF 453596529629", "9000")});
  EXPECT_EQ(ChangeUserPin(0, BStr(u"abc").Get(), BStr(kEightWide).Get()), u"S_OK");
}

}  // namespace
}  // namespace varkel
