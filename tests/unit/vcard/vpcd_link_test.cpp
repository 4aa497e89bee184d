/*
 * Checks the vpcd link at two levels. Answer is called directly with single payloads, while Serve
 * runs on a second thread at one end of a socket pair and the test plays vpcd at the other. Each
 * frame is a two-byte big-endian length and then the payload. The fake card is shared with the
 * serving thread, so a test looks at its fields only after it has read an answer or Serve has
 * returned.
 */
#include "vpcd_link.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

namespace varkel::vcard {
namespace {

using Bytes = std::vector<uint8_t>;

// Answers every command with its INS byte and 9000, and counts resets.
class EchoCard final : public token::SimCard {
 public:
  Bytes Atr() const override { return {0x3B, 0x02, 0x14, 0x50}; }
  Bytes Transmit(std::span<const uint8_t> command) override {
    // The size is kept so that a test can tell that a long command arrived whole.
    lastCommandSize = command.size();
    return {command.size() > 1 ? command[1] : uint8_t{0}, 0x90, 0x00};
  }
  void Reset() override { ++resets; }
  int resets = 0;
  size_t lastCommandSize = 0;
};

// An answer of nullopt means that nothing goes back to vpcd, which is not the same as an empty
// answer.
struct AnswerCase {
  const char* what;
  Bytes payload;
  std::optional<Bytes> answer;
  int resets;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name when a test fails,
// instead of the raw bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << c.what;
}

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, ControlsAndCommands) {
  EchoCard card;
  EXPECT_EQ(Answer(card, GetParam().payload), GetParam().answer);
  EXPECT_EQ(card.resets, GetParam().resets);
}

// A payload of one byte is a control, and from two bytes on it is a command: {0x00, 0xA4} reaches
// the card and returns A4 90 00. Power off, power on and reset count one reset each, while asking
// for the ATR counts none.
INSTANTIATE_TEST_SUITE_P(
    Payloads, AnswerTest,
    ::testing::Values(
        AnswerCase{"power_off", {0}, std::nullopt, 1}, AnswerCase{"power_on", {1}, std::nullopt, 1},
        AnswerCase{"reset", {2}, std::nullopt, 1},
        AnswerCase{"atr", {4}, Bytes{0x3B, 0x02, 0x14, 0x50}, 0},
        AnswerCase{"unknown_control", {3}, std::nullopt, 0},
        AnswerCase{"unknown_control_ff", {0xFF}, std::nullopt, 0},
        AnswerCase{"empty_payload", {}, std::nullopt, 0},
        AnswerCase{"two_byte_payload_goes_to_the_card", {0x00, 0xA4}, Bytes{0xA4, 0x90, 0x00}, 0},
        AnswerCase{
            "select", {0x00, 0xA4, 0x02, 0x00, 0x02, 0xFF, 0x02}, Bytes{0xA4, 0x90, 0x00}, 0}),
    [](const auto& param) { return std::string(param.param.what); });

// vpcd's side of the connection, over a socket pair.
class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    vpcd_ = pair[0];
    card_ = pair[1];
    stop_ = eventfd(0, 0);
    // This comes last because the new thread uses both descriptors at once.
    served_ = std::async(std::launch::async, [this] { return Serve(card_, stop_, echo_); });
  }
  // Serve must have returned before card_ and stop_ are closed, as its thread still uses them. The
  // future is no longer valid when the test has already taken the result with get().
  void TearDown() override {
    if (vpcd_ >= 0) close(vpcd_);
    // An eventfd takes its count as exactly eight bytes.
    uint64_t one = 1;
    ASSERT_EQ(write(stop_, &one, sizeof one), 8);
    if (served_.valid()) served_.wait();
    close(card_);
    close(stop_);
  }

  void Send(const Bytes& bytes) {
    ASSERT_EQ(write(vpcd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void SendFrame(const Bytes& payload) {
    // Five bytes of payload give the length 00 05. Two bytes can say 65535 at most, so a longer
    // payload would get a wrong length.
    Bytes frame{static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    Send(frame);
  }
  Bytes ReadFrame() {
    uint8_t header[2];
    // MSG_WAITALL waits for the full count, since a stream may hand over a frame in pieces. A
    // header of 01 02 means 258 bytes.
    EXPECT_EQ(recv(vpcd_, header, 2, MSG_WAITALL), 2);
    Bytes payload(header[0] << 8 | header[1]);
    EXPECT_EQ(recv(vpcd_, payload.data(), payload.size(), MSG_WAITALL),
              static_cast<ssize_t>(payload.size()));
    return payload;
  }
  ServeEnd EndAfterClose() {
    close(vpcd_);
    // Marks the descriptor as closed so that TearDown does not close it a second time.
    vpcd_ = -1;
    return served_.get();
  }

  EchoCard echo_;
  int vpcd_ = -1;
  int card_ = -1;
  int stop_ = -1;
  std::future<ServeEnd> served_;
};

TEST_F(ServeTest, AnswersEachFrameInTurnAndEndsWhenVpcdCloses) {
  // Power on has no answer, so the first frame to come back is already the ATR.
  SendFrame({1});
  SendFrame({4});
  EXPECT_EQ(ReadFrame(), (Bytes{0x3B, 0x02, 0x14, 0x50}));
  SendFrame({0x00, 0xB0, 0x00, 0x00, 0x10});
  EXPECT_EQ(ReadFrame(), (Bytes{0xB0, 0x90, 0x00}));
  // A frame that comes in pieces is one frame.
  Send({0x00, 0x05, 0x80});
  // The length 00 05 covers 80 CA 00 0B 02: one byte came with the header and four come now.
  Send({0xCA, 0x00, 0x0B, 0x02});
  EXPECT_EQ(ReadFrame(), (Bytes{0xCA, 0x90, 0x00}));
  EXPECT_EQ(EndAfterClose(), ServeEnd::kPeerClosed);
  EXPECT_EQ(echo_.resets, 1);
}

TEST_F(ServeTest, ControlsWithoutAnswerAndEmptyFramesAreSkipped) {
  SendFrame({});
  SendFrame({7});
  // The ATR request acts as a marker: had either frame before it been answered, ReadFrame would
  // return that answer first.
  SendFrame({4});
  EXPECT_EQ(ReadFrame(), (Bytes{0x3B, 0x02, 0x14, 0x50}));
}

TEST_F(ServeTest, TheLongestFrameIsServed) {
  // 0xFFFF is the largest length the two-byte header can hold.
  Bytes longest(0xFFFF, 0x11);
  SendFrame(longest);
  EXPECT_EQ(ReadFrame(), (Bytes{0x11, 0x90, 0x00}));
  EXPECT_EQ(echo_.lastCommandSize, 0xFFFFu);
}

TEST_F(ServeTest, ClosingInsideAFrameIsABrokenFrame) {
  // The length promises 16 bytes and only two follow.
  Send({0x00, 0x10, 0x00, 0xA4});
  EXPECT_EQ(EndAfterClose(), ServeEnd::kBrokenFrame);
}

TEST_F(ServeTest, ClosingInsideTheLengthIsABrokenFrame) {
  Send({0x00});
  EXPECT_EQ(EndAfterClose(), ServeEnd::kBrokenFrame);
}

TEST_F(ServeTest, TheStopDescriptorEndsTheWait) {
  // vpcd's end stays open here, so only the event can end Serve.
  uint64_t one = 1;
  ASSERT_EQ(write(stop_, &one, sizeof one), 8);
  EXPECT_EQ(served_.get(), ServeEnd::kStopped);
}

}  // namespace
}  // namespace varkel::vcard
