#include "card/file_methods.h"

#include "card/card_handle.h"
#include "card/user_name.h"
#include "card_script.h"
#include "platform/codepage.h"

namespace varkel::card {
namespace {

using test::FileBytes;
using test::HexByte;
using test::Step;
using test::TransferSize;

const Step kSelectName = {"00 A4 02 00 02 FF 02", "9000"};
const Step kSelectKey = {"00 A4 02 00 02 00 01", "9000"};
const Step kNoSize = TransferSize("6D00");

// The conversation of a name read: the length, then the name in chunks of 96.
std::vector<Step> NameRead(uint32_t length, const std::string& nameHex) {
  std::vector<Step> steps = {
      kSelectName, kNoSize, {"00 B0 00 00 02", HexByte(length >> 8) + HexByte(length) + "9000"}};
  // The size is asked once per read, not per chunk, and an empty name needs no second read.
  if (length != 0) steps.push_back(kNoSize);
  for (uint32_t done = 0; done < length; done += 96) {
    const uint32_t size = std::min(96u, length - done);
    // The name starts at offset 2, behind its length. 255 bytes are read as 96, 96 and 63 at
    // offsets 2, 98 and 194. nameHex has two digits per byte, hence the doubled positions.
    steps.push_back({"00 B0 " + HexByte((2 + done) >> 8) + HexByte(2 + done) + HexByte(size),
                     nameHex.substr(2 * done, 2 * size) + "9000"});
  }
  return steps;
}

class FileMethodsTest : public test::ScriptedTest {
 protected:
  void SetUp() override {
    test::ScriptedTest::SetUp();
    g_hCard = 0x1F;
  }
  void TearDown() override {
    // A code page set by one test would otherwise carry over into the next.
    SetThreadACP(0);
    g_hCard = 0;
    test::ScriptedTest::TearDown();
  }
};

TEST_F(FileMethodsTest, UserName) {
  test::Expect(NameRead(5, "416C696365"));
  EXPECT_EQ(GetUserName(0), u"Alice");
}

TEST_F(FileMethodsTest, EmptyNameIsOneRead) {
  test::Expect(NameRead(0, ""));
  EXPECT_EQ(GetUserName(0), u"");
  EXPECT_EQ(test::CallTexts("Transmit 00B0").size(), 1u);
}

TEST_F(FileMethodsTest, NameIsCutAtItsFirstNul) {
  test::Expect(NameRead(5, "4100434445"));
  EXPECT_EQ(GetUserName(0), u"A");
}

TEST_F(FileMethodsTest, NameBytesFollowTheThreadsCodePage) {
  // In 936 these four bytes are two characters of two bytes each; in 1252 each byte is a
  // character.
  SetThreadACP(936);
  test::Expect(NameRead(4, "D5C5C8FD"));
  EXPECT_EQ(GetUserName(0), u"张三");
  SetThreadACP(1252);
  test::Expect(NameRead(4, "D5C5C8FD"));
  EXPECT_EQ(GetUserName(0), u"ÕÅÈý");
}

TEST_F(FileMethodsTest, LongestNameFitsAndLongerIsRefused) {
  std::string longest;
  for (int i = 0; i < 255; ++i) longest += "41";
  test::Expect(NameRead(255, longest));
  EXPECT_EQ(GetUserName(0), std::u16string(255, u'A'));

  // 256 name bytes and their NUL would not fit: no read of the name.
  test::Expect({kSelectName, kNoSize, {"00 B0 00 00 02", "0100 9000"}});
  EXPECT_EQ(GetUserName(0), u"FALSE");
  test::Expect({kSelectName, kNoSize, {"00 B0 00 00 02", "FFFF 9000"}});
  EXPECT_EQ(GetUserName(0), u"FALSE");
}

TEST_F(FileMethodsTest, NameFailures) {
  const std::vector<std::vector<Step>> scripts = {
      {{"00 A4 02 00 02 FF 02", "6A82"}},                     // no file FF02
      {kSelectName, kNoSize, {"00 B0 00 00 02", "05 9000"}},  // one length byte
      {kSelectName, kNoSize, {"00 B0 00 00 02", "6982"}},     // refused
      {kSelectName,
       kNoSize,
       {"00 B0 00 00 02", "0005 9000"},
       kNoSize,  // name cut short
       {"00 B0 00 02 05", "416C 9000"}},
  };
  for (const auto& script : scripts) {
    test::Expect(script);
    EXPECT_EQ(GetUserName(0), u"FALSE");
  }
  char name[kUserNameBufferSize];
  EXPECT_EQ(ReadUserName(0, nullptr), ResultCode::kBadBuffer);
  test::Expect({kSelectName,
                kNoSize,
                {"00 B0 00 00 02", "0005 9000"},
                kNoSize,
                {"00 B0 00 02 05", "416C 9000"}});
  EXPECT_EQ(ReadUserName(0, name), ResultCode::kShortRead);
}

TEST_F(FileMethodsTest, KeyFileAsHex) {
  test::Expect({kSelectKey, kNoSize, {"00 B0 00 00 10", FileBytes(0, 16) + "9000"}});
  EXPECT_EQ(ReadFileEx(), u"000102030405060708090A0B0C0D0E0F");
}

TEST_F(FileMethodsTest, KeyFileFailures) {
  test::Expect({{"00 A4 02 00 02 00 01", "6A82"}});  // no file: nothing read
  EXPECT_EQ(ReadFileEx(), u"FALSE");
  // 15 bytes of 16 are a failure, not a shorter text.
  test::Expect({kSelectKey, kNoSize, {"00 B0 00 00 10", FileBytes(0, 15) + "9000"}});
  EXPECT_EQ(ReadFileEx(), u"FALSE");
  test::Expect({kSelectKey, {"80 CA 00 0B 02", "", 0x80100017}});
  EXPECT_EQ(ReadFileEx(), u"FALSE");
}

}  // namespace
}  // namespace varkel::card
