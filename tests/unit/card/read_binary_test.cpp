#include "card/read_binary.h"

#include <vector>

#include "card_script.h"

namespace varkel::card {
namespace {

using test::AtrWithWalkByte;
using test::FileBytes;
using test::FileData;
using test::Read;
using test::Step;
using test::TransferSize;

// One ReadBinary call: the card's answers, the arguments and the expected outcome.
struct ReadPlan {
  const char* name;
  Step query;
  std::string atr;  // empty: the ATR must not be read
  // Sent as two bytes, high byte first: 0x1234 becomes 12 34.
  uint32_t offset;
  uint32_t length;
  // The commands after the size query, GET RESPONSE included. Each Le is the smaller of the chunk
  // size and what is left: 250 bytes in chunks of 96 ask for 60, 60 and 3A, which is 58.
  std::vector<Step> reads;
  // Bytes stored, also on failure: if the second chunk of 96 is refused, the first 96 still count.
  uint32_t count;
  // A refusing status word gives 0x80100000 plus the word plus 6F, so 6C10 becomes 0x80106C7F. The
  // library's own codes pass unchanged.
  ResultCode code;
  // If not 0, GetATR fails with this code.
  uint32_t atrFailure = 0;
};

class ReadBinaryTest : public test::ScriptedTest {};

const Step kNoSize = TransferSize("6D00");
// 00FF is 255. Less 5 this gives chunks of 250, and a walk byte of 41 takes off 6 more, which
// leaves 244.
const Step kSize250 = TransferSize("00FF 9000");

const ReadPlan kPlans[] = {
    // Chunk sizes and the exact commands of each plan.
    {.name = "16 at 0, no transfer size: one read",
     .query = kNoSize,
     .atr = "",
     .offset = 0,
     .length = 16,
     .reads = {Read(0, 0x10, 96)},
     .count = 16,
     .code = ResultCode::kOk},
    {.name = "2 at 2",
     .query = kNoSize,
     .atr = "",
     .offset = 2,
     .length = 2,
     .reads = {Read(2, 0x02, 96)},
     .count = 2,
     .code = ResultCode::kOk},
    {.name = "offset bytes high first",
     .query = kNoSize,
     .atr = "",
     .offset = 0x1234,
     .length = 16,
     .reads = {Read(0x1234, 0x10, 96)},
     .count = 16,
     .code = ResultCode::kOk},
    {.name = "250 in chunks of 96 from offset 16",
     .query = kNoSize,
     .atr = "",
     .offset = 16,
     .length = 250,
     .reads = {Read(16, 0x60, 96), Read(112, 0x60, 96), Read(208, 0x3A, 96)},
     .count = 250,
     .code = ResultCode::kOk},
    {.name = "an exact multiple ends with a full chunk",
     .query = kNoSize,
     .atr = "",
     .offset = 0,
     .length = 192,
     .reads = {Read(0, 0x60, 96), Read(96, 0x60, 96)},
     .count = 192,
     .code = ResultCode::kOk},
    {.name = "size 00FF, walk byte 40 keeps the card's size: 250",
     .query = kSize250,
     .atr = AtrWithWalkByte(0x40),
     .offset = 0,
     .length = 300,
     .reads = {Read(0, 0xFA, 250), Read(250, 0x32, 250)},
     .count = 300,
     .code = ResultCode::kOk},
    {.name = "size 00FF, walk byte 41: 244",
     .query = kSize250,
     .atr = AtrWithWalkByte(0x41),
     .offset = 0,
     .length = 250,
     .reads = {Read(0, 0xF4, 244), Read(244, 0x06, 244)},
     .count = 250,
     .code = ResultCode::kOk},
    {.name = "size 0105 is cut to 256, asked with Le 00",
     .query = TransferSize("0105 9000"),
     .atr = AtrWithWalkByte(0x20),
     .offset = 0,
     .length = 300,
     .reads = {Read(0, 0x00, 256), Read(256, 0x2C, 256)},
     .count = 300,
     .code = ResultCode::kOk},
    {.name = "size FFFF is cut to 256",
     .query = TransferSize("FFFF 9000"),
     .atr = AtrWithWalkByte(0x00),
     .offset = 0,
     .length = 256,
     .reads = {Read(0, 0x00, 256)},
     .count = 256,
     .code = ResultCode::kOk},
    {.name = "size 0005 leaves no room: 96",
     .query = TransferSize("0005 9000"),
     .atr = AtrWithWalkByte(0x20),
     .offset = 0,
     .length = 100,
     .reads = {Read(0, 0x60, 96), Read(96, 0x04, 96)},
     .count = 100,
     .code = ResultCode::kOk},
    {.name = "size 0007: chunks of 2",
     .query = TransferSize("0007 9000"),
     .atr = AtrWithWalkByte(0x20),
     .offset = 0,
     .length = 5,
     .reads = {Read(0, 0x02, 2), Read(2, 0x02, 2), Read(4, 0x01, 2)},
     .count = 5,
     .code = ResultCode::kOk},
    {.name = "size 0000: 96",
     .query = TransferSize("0000 9000"),
     .atr = AtrWithWalkByte(0x20),
     .offset = 0,
     .length = 16,
     .reads = {Read(0, 0x10, 96)},
     .count = 16,
     .code = ResultCode::kOk},
    {.name = "9000 with one byte tells no size: 96, no ATR read",
     .query = TransferSize("01 9000"),
     .atr = "",
     .offset = 0,
     .length = 16,
     .reads = {Read(0, 0x10, 96)},
     .count = 16,
     .code = ResultCode::kOk},
    {.name = "9000 with no byte: 96",
     .query = TransferSize("9000"),
     .atr = "",
     .offset = 0,
     .length = 16,
     .reads = {Read(0, 0x10, 96)},
     .count = 16,
     .code = ResultCode::kOk},
    // 61xx, GET RESPONSE and other status words.
    {.name = "6108 is followed by GET RESPONSE 08",
     .query = kNoSize,
     .atr = "",
     .offset = 0,
     .length = 8,
     .reads = {{"00 B0 00 00 08", "6108", 0, 96},
               {"00 C0 00 00 08", FileBytes(0, 8) + "9000", 0, 96}},
     .count = 8,
     .code = ResultCode::kOk},
    {.name = "GET RESPONSE answered 6A88 ends the read",
     .query = kNoSize,
     .atr = "",
     .offset = 0,
     .length = 16,
     .reads = {{"00 B0 00 00 10", "6110"}, {"00 C0 00 00 10", "6A88"}},
     .count = 0,
     .code = StatusWordCode(0x6A88)},
    {.name = "a second 61xx is not followed",
     .query = kNoSize,
     .atr = "",
     .offset = 0,
     .length = 16,
     .reads = {{"00 B0 00 00 10", "6110"}, {"00 C0 00 00 10", "6110"}},
     .count = 0,
     .code = StatusWordCode(0x6110)},
    {.name = "6C10: no retry with the corrected length",
     .query = kNoSize,
     .atr = "",
     .offset = 0,
     .length = 16,
     .reads = {{"00 B0 00 00 10", "6C10"}},
     .count = 0,
     .code = ResultCode{0x80106C7F}},
    {.name = "a failing chunk keeps the chunks before it",
     .query = kNoSize,
     .atr = "",
     .offset = 0,
     .length = 200,
     .reads = {Read(0, 0x60, 96), {"00 B0 00 60 60", "6A82"}},
     .count = 96,
     .code = ResultCode{0x80106AF1}},
    // The library's codes come back unchanged.
    {.name = "the library fails the query",
     .query = {"80 CA 00 0B 02", "", 0x80100017},
     .atr = "",
     .offset = 0,
     .length = 16,
     .reads = {},
     .count = 0,
     .code = ResultCode{0x80100017}},
    {.name = "the library fails a read",
     .query = kNoSize,
     .atr = "",
     .offset = 0,
     .length = 16,
     .reads = {{"00 B0 00 00 10", "", 0x80100017}},
     .count = 0,
     .code = ResultCode{0x80100017}},
    {.name = "the library fails GET RESPONSE",
     .query = kNoSize,
     .atr = "",
     .offset = 0,
     .length = 16,
     .reads = {{"00 B0 00 00 10", "6110"}, {"00 C0 00 00 10", "", 0x80100069}},
     .count = 0,
     .code = ResultCode{0x80100069}},
    {.name = "the ATR read fails",
     .query = kSize250,
     .atr = "3B",
     .offset = 0,
     .length = 16,
     .reads = {},
     .count = 0,
     .code = ResultCode{0x80100069},
     .atrFailure = 0x80100069},
    {.name = "an ATR with TS 3C",
     .query = kSize250,
     .atr = "3C 00 00 41 00 00 00 00 00 00 00 00 00 00 00",
     .offset = 0,
     .length = 16,
     .reads = {},
     .count = 0,
     .code = ResultCode::kBadAtr},
    // Answers shorter than the chunk: only the bytes the card sent count.
    {.name = "a short answer ends the read with what came",
     .query = kNoSize,
     .atr = "",
     .offset = 0,
     .length = 16,
     .reads = {{"00 B0 00 00 10", FileBytes(0, 4) + "9000"}},
     .count = 4,
     .code = ResultCode::kOk},
    {.name = "a short chunk before the last: nothing more is read",
     .query = kNoSize,
     .atr = "",
     .offset = 0,
     .length = 200,
     .reads = {Read(0, 0x60, 96), {"00 B0 00 60 60", FileBytes(96, 10) + "9000"}},
     .count = 106,
     .code = ResultCode::kOk},
    {.name = "GET RESPONSE with fewer bytes than the chunk",
     .query = kNoSize,
     .atr = "",
     .offset = 0,
     .length = 16,
     .reads = {{"00 B0 00 00 10", "6104"}, {"00 C0 00 00 04", FileBytes(0, 4) + "9000"}},
     .count = 4,
     .code = ResultCode::kOk},
};

TEST_F(ReadBinaryTest, ReadPlans) {
  for (const ReadPlan& plan : kPlans) {
    SCOPED_TRACE(plan.name);
    // Drops the calls of the plan before, so that the GetATR count below belongs to this plan
    // alone.
    test::Reset();
    test::SetAtr(plan.atr);
    if (plan.atrFailure) test::FailCall(test::PellCall::GetATR, plan.atrFailure);
    test::Expect({plan.query});
    test::Expect(plan.reads);

    // The EE filling shows a write beyond the bytes that count.
    std::vector<uint8_t> buffer(plan.length, 0xEE);
    uint32_t count = 0;
    EXPECT_EQ(ReadBinary(0, plan.offset, buffer.data(), plan.length, &count), plan.code);
    EXPECT_EQ(count, plan.count);
    // The bytes read are the file's; the rest of the buffer is untouched.
    std::vector<uint8_t> expected = FileData(plan.offset, plan.count);
    // The tail is filled with EE as well: a read of 200 that stops after 96 must leave 104 such
    // bytes.
    expected.resize(plan.length, 0xEE);
    EXPECT_EQ(buffer, expected);

    // However many chunks follow, the ATR is read once per call, and not at all when the query
    // gave no size.
    EXPECT_EQ(test::CallTexts("GetATR").size(), plan.atr.empty() ? 0u : 1u);
    // A wrong or extra command shows as a mismatch, a missing one as a step left over.
    EXPECT_EQ(test::Mismatch(), "");
    EXPECT_EQ(test::StepsLeft(), 0u);
  }
}

TEST_F(ReadBinaryTest, EveryCallAsksTheSizeAndAtrAgain) {
  test::SetAtr(AtrWithWalkByte(0x41));
  for (int i = 0; i < 2; ++i) test::Expect({kSize250, Read(0, 0x02, 244)});
  uint8_t buffer[2];
  uint32_t count = 0;
  EXPECT_EQ(ReadBinary(0, 0, buffer, 2, &count), ResultCode::kOk);
  EXPECT_EQ(ReadBinary(0, 0, buffer, 2, &count), ResultCode::kOk);
  EXPECT_EQ(test::CallTexts("GetATR").size(), 2u);
}

TEST_F(ReadBinaryTest, NothingToReadSendsNothing) {
  uint8_t buffer[1];
  uint32_t count = 7;
  EXPECT_EQ(ReadBinary(0, 0, buffer, 0, &count), ResultCode::kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(test::Calls().empty());
}

TEST_F(ReadBinaryTest, CheckedReadWantsBuffersAndEveryByte) {
  uint8_t buffer[16];
  uint32_t count = 16;
  EXPECT_EQ(ReadBinaryChecked(0, 0, nullptr, 16, &count), ResultCode::kBadBuffer);
  EXPECT_EQ(ReadBinaryChecked(0, 0, buffer, 16, nullptr), ResultCode::kBadBuffer);
  EXPECT_TRUE(test::Calls().empty());

  test::Expect({kNoSize, {"00 B0 00 00 10", FileBytes(0, 15) + "9000"}});
  EXPECT_EQ(ReadBinaryChecked(0, 0, buffer, 16, &count), ResultCode::kBadBuffer);
  test::Expect({kNoSize, {"00 B0 00 00 10", "6A82"}});
  EXPECT_EQ(ReadBinaryChecked(0, 0, buffer, 16, &count), ResultCode{0x80106AF1});
  test::Expect({kNoSize, Read(0, 0x10, 96)});
  EXPECT_EQ(ReadBinaryChecked(0, 0, buffer, 16, &count), ResultCode::kOk);
  EXPECT_EQ(count, 16u);
}

}  // namespace
}  // namespace varkel::card
