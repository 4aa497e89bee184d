// The seven exports over the state folder: readers, their state, connections,
// APDUs and ATRs, with the caller's capacities honoured and a removed token
// never answering.
#include <algorithm>
#include <atomic>
#include <thread>

#include "base/hex.h"
#include "results.h"
#include "sim_fixture.h"
#include "support/open_to_others.h"
#include "token/card_type.h"

namespace varkel::sim {
namespace {

// Calls the simulated library through pell_, the function table the fixture loads, while Insert
// and Remove change the readers in a temporary state folder. Connect turns a reader name into a
// handle, and Send turns a hex command into an Answer; tests call pell_ directly where pointers or
// capacities are the point. Steps within a test build on each other, because a handle, the
// selected file and a verified PIN last from one call to the next.
constexpr char kReaderA[] = "Reader A";
constexpr char kReaderB[] = "Reader B";

// A failed call leaves data empty, but so does a successful select, so result has to be checked to
// tell them apart.
struct Answer {
  uint32_t result = 0;
  std::string data;  // hex
  uint32_t statusWord = 0;
};

class DeviceTest : public StateFolderTest {
 protected:
  // It returns a value, so it can't use ASSERT; after a failed connection the test goes on, with 0
  // if the library left the handle alone.
  uint32_t Connect(const char* reader) {
    uint32_t handle = 0;
    EXPECT_EQ(pell_.ConnectDev(reader, &handle), kSuccess) << reader;
    EXPECT_NE(handle, 0u);
    return handle;
  }

  Answer Send(uint32_t handle, const std::string& command, uint32_t capacity = 512) {
    const auto bytes = ParseHex(command).value();
    std::vector<uint8_t> area(capacity);
    Answer answer;
    uint32_t length = capacity;
    answer.result = pell_.Transmit(handle, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                   area.data(), &length, &answer.statusWord);
    if (answer.result == kSuccess) answer.data = ToHex({area.data(), length});
    return answer;
  }
};

TEST_F(DeviceTest, ListsReadersInOrderWithTheirState) {
  uint32_t size = 0;
  // Starts at 99 so that the 0 expected below has to be written by the call.
  uint32_t word = 99;
  ASSERT_EQ(pell_.ListReaders(nullptr, &size, &word), kSuccess);
  EXPECT_EQ(size, 1u);  // the empty name alone
  EXPECT_EQ(word, 0u);

  // B goes in before A, yet A is expected first in the list: the order is by name, not by
  // insertion. Reader A stays listed after its token is removed.
  Insert(kReaderB);
  Insert(kReaderA);
  Remove(kReaderA);
  std::filesystem::create_directories(token::ReadersFolder(stateFolder_));
  // Neither a file that doesn't parse nor a dot-named temporary file may be listed or counted, so
  // the count below stays at 2.
  std::ofstream(token::ReadersFolder(stateFolder_) / "Damaged") << "{not json";
  std::ofstream(token::ReadersFolder(stateFolder_) / ".Damaged.tmp") << "{}";

  // Two names of 8 characters, each with its NUL, and one more NUL to end the list: 9 + 9 + 1 =
  // 19. The length is spelled out because the string would otherwise stop at the first NUL.
  const std::string expected("Reader A\0Reader B\0\0", 19);
  ASSERT_EQ(pell_.ListReaders(nullptr, &size, &word), kSuccess);
  EXPECT_EQ(size, expected.size());
  std::string list(expected.size() + 4, '#');
  // One byte short, 18 for 19. The refused call must put the needed 19 into size, and the next
  // call passes that same value as its capacity.
  size = static_cast<uint32_t>(expected.size() - 1);
  EXPECT_EQ(pell_.ListReaders(list.data(), &size, &word), kInsufficientBuffer);
  EXPECT_EQ(size, expected.size());
  EXPECT_EQ(list, std::string(expected.size() + 4, '#')) << "written past a short area";
  ASSERT_EQ(pell_.ListReaders(list.data(), &size, &word), kSuccess);
  EXPECT_EQ(list.substr(0, size), expected);
  EXPECT_EQ(word, 2u);

  uint32_t state = 7;
  ASSERT_EQ(pell_.GetDevState(kReaderB, &state), kSuccess);
  EXPECT_EQ(state, pell::kStatePresent);
  ASSERT_EQ(pell_.GetDevState(kReaderA, &state), kSuccess);
  EXPECT_EQ(state, 0u);
  // A reader whose token was removed is known and has state 0; a name with no file and a file that
  // can't be read are both unknown.
  EXPECT_EQ(pell_.GetDevState("Reader C", &state), kUnknownReader);
  EXPECT_EQ(pell_.GetDevState("Damaged", &state), kUnknownReader);
  EXPECT_EQ(pell_.GetDevState(nullptr, &state), kInvalidParameter);
  EXPECT_EQ(pell_.ListReaders(nullptr, nullptr, &word), kInvalidParameter);
}

TEST_F(DeviceTest, AFolderOthersMayWriteShowsNoReaders) {
  Insert(kReaderA);
  ASSERT_TRUE(test::OpenToOthers(token::ReadersFolder(stateFolder_)));
  uint32_t size = 0;
  uint32_t word = 0;
  ASSERT_EQ(pell_.ListReaders(nullptr, &size, &word), kSuccess);
  EXPECT_EQ(size, 1u);
  uint32_t handle = 0;
  EXPECT_EQ(pell_.ConnectDev(kReaderA, &handle), kUnknownReader);
}

TEST_F(DeviceTest, TransmitsAndReadsTheAtrWithinTheCallersAreas) {
  Insert(kReaderA);
  const uint32_t handle = Connect(kReaderA);

  const std::vector<uint8_t> expectedAtr = token::AtrOfCardType(2);
  uint8_t atr[64];
  std::fill(std::begin(atr), std::end(atr), 0xEE);
  uint32_t atrLength = static_cast<uint32_t>(expectedAtr.size() - 1);
  EXPECT_EQ(pell_.GetATR(handle, atr, &atrLength), kInsufficientBuffer);
  EXPECT_EQ(atrLength, expectedAtr.size());
  EXPECT_TRUE(std::all_of(std::begin(atr), std::end(atr), [](uint8_t b) { return b == 0xEE; }));
  atrLength = 32;
  ASSERT_EQ(pell_.GetATR(handle, atr, &atrLength), kSuccess);
  EXPECT_EQ(std::vector<uint8_t>(atr, atr + atrLength), expectedAtr);

  Answer answer = Send(handle, "00A4020002FF02");
  EXPECT_EQ(answer.result, kSuccess);
  EXPECT_EQ(answer.data, "");
  EXPECT_EQ(answer.statusWord, 0x9000u);
  answer = Send(handle, "00B0000007", 7);
  EXPECT_EQ(answer.data, "0005416C696365");
  EXPECT_EQ(answer.statusWord, 0x9000u);

  // An answer larger than the area is an error, and nothing lands past it.
  const auto read = ParseHex("00B0000007").value();
  uint8_t area[8];
  std::fill(std::begin(area), std::end(area), 0xEE);
  uint32_t length = 6;
  uint32_t statusWord = 0xDEAD;
  EXPECT_EQ(pell_.Transmit(handle, read.data(), 5, area, &length, &statusWord),
            kInsufficientBuffer);
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(statusWord, 0xDEADu);
  EXPECT_TRUE(std::all_of(std::begin(area), std::end(area), [](uint8_t b) { return b == 0xEE; }));

  EXPECT_EQ(Send(handle, "80CA000B02", 128).data, "00FA");
  EXPECT_EQ(Send(handle, "0020", 0).statusWord, 0x6700u);  // short commands reach the card
  EXPECT_EQ(Send(handle, std::string(2 * 262, '0')).result, kInvalidParameter);
  EXPECT_EQ(pell_.Transmit(handle, nullptr, 5, area, &length, &statusWord), kInvalidParameter);
  EXPECT_EQ(pell_.Transmit(handle, read.data(), 5, nullptr, &length, &statusWord),
            kInvalidParameter);
}

TEST_F(DeviceTest, ConnectAndDisconnectRefuseWhatIsNotThere) {
  Insert(kReaderA);
  Insert(kReaderB);
  Remove(kReaderB);
  uint32_t handle = 0;
  // An empty reader and an unknown one give different errors, so a caller can tell a missing token
  // from a wrong name.
  EXPECT_EQ(pell_.ConnectDev(kReaderB, &handle), kNoSmartcard);
  EXPECT_EQ(pell_.ConnectDev("Reader C", &handle), kUnknownReader);
  EXPECT_EQ(pell_.ConnectDev(nullptr, &handle), kInvalidParameter);
  EXPECT_EQ(Send(0, "00A4020002FF02").result, kInvalidHandle);
  EXPECT_EQ(pell_.DisconnectDev(12345), kInvalidHandle);

  handle = Connect(kReaderA);
  EXPECT_EQ(pell_.DisconnectDev(handle), kSuccess);
  EXPECT_EQ(Send(handle, "00A4020002FF02").result, kInvalidHandle);
  EXPECT_EQ(pell_.DisconnectDev(handle), kInvalidHandle);

  // The stream is a temporary, so the text is flushed and the file closed before the next line.
  // The reader still counts as holding a token; the failure comes from the image when it is
  // connected to.
  std::ofstream(image_) << "{";  // the image went bad after its insertion
  EXPECT_EQ(pell_.ConnectDev(kReaderA, &handle), kUnresponsiveCard);
}

TEST_F(DeviceTest, ARemovedTokenFailsItsHandlesEvenOnceItIsBack) {
  Insert(kReaderA);
  const uint32_t handle = Connect(kReaderA);
  EXPECT_EQ(Send(handle, "00A4020002FF02").statusWord, 0x9000u);

  Remove(kReaderA);
  EXPECT_EQ(Send(handle, "00A4020002FF02").result, kRemovedCard);
  uint8_t atr[64];
  uint32_t atrLength = sizeof atr;
  EXPECT_EQ(pell_.GetATR(handle, atr, &atrLength), kRemovedCard);

  Insert(kReaderA);
  // A handle belongs to the insertion it was opened under. Putting the same image back into the
  // same reader doesn't revive it; only a new connection reaches the token.
  EXPECT_EQ(Send(handle, "00A4020002FF02").result, kRemovedCard);
  const uint32_t again = Connect(kReaderA);
  EXPECT_NE(again, handle);
  EXPECT_EQ(Send(again, "00A4020002FF02").statusWord, 0x9000u);
}

TEST_F(DeviceTest, ConnectionsShareOneCardSessionUntilTheLastCloses) {
  Insert(kReaderA);
  const uint32_t first = Connect(kReaderA);
  const uint32_t second = Connect(kReaderA);
  EXPECT_NE(first, second);
  // Sets a new code for PIN F2: the last six of its 12 data bytes, 123456123456, are what the
  // final command of this test verifies.
  const std::string writeKey = "80D400000CF28A11FF0F13123456123456";

  EXPECT_EQ(Send(first, "00A4020002FF02").statusWord, 0x9000u);
  // Reads through the second handle the file selected through the first. In the same way, the PIN
  // verified on the first handle lets the second one write.
  EXPECT_EQ(Send(second, "00B0000002").data, "0005");  // the current file is the card's
  EXPECT_EQ(Send(first, "002000F106258340647107").statusWord, 0x9000u);
  EXPECT_EQ(Send(second, writeKey).statusWord, 0x9000u);

  pell_.DisconnectDev(first);
  pell_.DisconnectDev(second);
  const uint32_t later = Connect(kReaderA);
  // 6982 is the card's answer when the security status isn't satisfied: the verification of F1
  // ended with the last connection, while the new F2 code outlived it.
  EXPECT_EQ(Send(later, writeKey).statusWord, 0x6982u);                  // a new session
  EXPECT_EQ(Send(later, "002000F206123456123456").statusWord, 0x9000u);  // written to the image
}

TEST_F(DeviceTest, ConnectionsAreBounded) {
  Insert(kReaderA);
  uint32_t handle = 0;
  // No handle is closed here, so the 1024 connections are all open when the next one is refused.
  for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(pell_.ConnectDev(kReaderA, &handle), kSuccess);
  EXPECT_EQ(pell_.ConnectDev(kReaderA, &handle), kNoMemory);
  // Handles of a removed token are dropped to make room.
  Remove(kReaderA);
  Insert(kReaderA);
  EXPECT_EQ(pell_.ConnectDev(kReaderA, &handle), kSuccess);
}

TEST_F(DeviceTest, CallsFromManyThreadsAreSerializedPerCard) {
  Insert(kReaderA);
  Insert(kReaderB);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const char* reader = t % 2 ? kReaderA : kReaderB;
      for (int i = 0; i < 50; ++i) {
        uint32_t handle = 0;
        if (pell_.ConnectDev(reader, &handle) != kSuccess) ++failures;
        const auto select = ParseHex("00A4020002FF02").value();
        uint8_t area[512];
        uint32_t length = sizeof area;
        uint32_t statusWord = 0;
        if (pell_.Transmit(handle, select.data(), 7, area, &length, &statusWord) != kSuccess ||
            statusWord != 0x9000) {
          ++failures;
        }
        pell_.DisconnectDev(handle);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace varkel::sim
