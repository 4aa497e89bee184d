// The page's WebSocket frames as the host reads them: masked, maybe split
// anywhere, maybe not WebSocket at all.
#include "host/server/websocket_frames.h"

#include <gtest/gtest.h>

#include <vector>

#include "page_frames.h"

namespace varkel::host::server {
namespace {

// Holds copies, so a step stays valid while the reader moves on.
struct Step {
  FrameReader::Event event;
  std::string message;  // the message, or the control payload
};

// Feeds the bytes in pieces of `piece` bytes; the events in order.
std::vector<Step> Read(FrameReader& reader, const std::string& bytes, size_t piece) {
  std::vector<Step> steps;
  for (size_t at = 0; at < bytes.size();) {
    const size_t size = std::min(piece, bytes.size() - at);
    size_t used = 0;
    const auto event = reader.Feed(bytes.data() + at, size, &used);
    // Feed may stop at an event before the end of the piece, so the next round starts where it
    // stopped and not at the next piece.
    at += used;
    if (event == FrameReader::Event::kNeedMore) continue;
    steps.push_back({event, event == FrameReader::Event::kMessage
                                ? reader.Message()
                                : std::string(reader.ControlPayload())});
    // After a failure the frame boundaries are lost, so the remaining bytes mean nothing.
    if (event == FrameReader::Event::kFailed) break;
  }
  return steps;
}

using Event = FrameReader::Event;

TEST(WebSocketFramesTest, ReadsMessagesWhateverTheirSplit) {
  // Over 65535, so its length takes the eight-byte form.
  const std::string big(70000, 'b');
  // Eight frames make six events: the two fragments join into one message, and the pong is
  // swallowed. The ping sits between the fragments and must come out before the joined message.
  const std::string bytes = PageFrame(0x81, "hello") + PageFrame(0x01, "frag") +
                            PageFrame(0x89, "ping!") + PageFrame(0x80, "mented") +
                            PageFrame(0x8A, "pong") + PageFrame(0x82, "") + PageFrame(0x81, big) +
                            PageFrame(0x88,
                                      "\x03\xE8"
                                      "bye");
  // Single bytes split headers, lengths and keys at each possible place; the last size delivers
  // everything at once.
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{4096}, bytes.size()}) {
    FrameReader reader(1 << 20, 16 << 20);
    const auto steps = Read(reader, bytes, piece);
    ASSERT_EQ(steps.size(), 6u) << piece;
    EXPECT_EQ(steps[0].message, "hello");
    EXPECT_EQ(steps[1].event, Event::kPing);
    EXPECT_EQ(steps[1].message, "ping!");
    EXPECT_EQ(steps[2].message, "fragmented");
    EXPECT_EQ(steps[3].event, Event::kMessage);
    EXPECT_EQ(steps[3].message, "");
    EXPECT_EQ(steps[4].message, big);
    EXPECT_EQ(steps[5].event, Event::kClose);
    EXPECT_EQ(steps[5].message,
              "\x03\xE8"
              "bye");
  }
}

TEST(WebSocketFramesTest, AMessageOverTheLimitKeepsItsStartAndTheNextOneIsWhole) {
  // Two limits: past 10 bytes a message is cut but still delivered, past 100 the connection fails.
  // Here 7 and 9 bytes arrive in two fragments, and the first ten are kept.
  FrameReader reader(10, 100);
  const auto steps = Read(
      reader, PageFrame(0x01, "0123456") + PageFrame(0x80, "789abcdef") + PageFrame(0x81, "ok"), 3);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].message, "0123456789");
  FrameReader again(10, 100);
  size_t used = 0;
  const std::string frames = PageFrame(0x81, std::string(20, 'x')) + PageFrame(0x81, "ok");
  ASSERT_EQ(again.Feed(frames.data(), frames.size(), &used), Event::kMessage);
  // Asked between the two Feed calls, because it describes the message just delivered; the Read
  // helper would already have gone on to the next one.
  EXPECT_TRUE(again.Oversized());
  // The offsets are computed before the call overwrites used.
  ASSERT_EQ(again.Feed(frames.data() + used, frames.size() - used, &used), Event::kMessage);
  EXPECT_FALSE(again.Oversized());
  EXPECT_EQ(again.Message(), "ok");
}

// What each sequence comes to, whether its bytes arrive at once or one by
// one: a message, the page's close, or a failure with the close code RFC
// 6455 gives.
TEST(WebSocketFramesTest, EachSequenceEndsAsTheProtocolSays) {
  struct Case {
    const char* what;
    std::string bytes;
    Event event;                                 // the first
    CloseCode code = CloseCode::kProtocolError;  // of a failure
  };
  std::vector<Case> cases = {
      {"unmasked", PageFrame(0x81, "hi", false), Event::kFailed},
      {"reserved bits", PageFrame(0xC1, "hi"), Event::kFailed},
      {"unknown opcode", PageFrame(0x83, "hi"), Event::kFailed},
      {"long control frame", PageFrame(0x89, std::string(126, 'p')), Event::kFailed},
      {"fragmented control frame", PageFrame(0x09, "p"), Event::kFailed},
      {"continuation first", PageFrame(0x80, "hi"), Event::kFailed},
      {"new message inside one", PageFrame(0x01, "a") + PageFrame(0x81, "b"), Event::kFailed},
      {"past the hard limit", PageFrame(0x81, std::string(101, 'x')), Event::kFailed,
       CloseCode::kTooBig},
      {"huge length", std::string("\x81\xFF\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0\0\0\0", 14),
       Event::kFailed, CloseCode::kTooBig},
      {"length with its top bit set", std::string("\x81\xFF\x80\0\0\0\0\0\0\x01\0\0\0\0x", 15),
       Event::kFailed},
      // Text that is not UTF-8.
      {"FF", PageFrame(0x81, "a\xFF"), Event::kFailed, CloseCode::kInvalidText},
      {"overlong C0 AF", PageFrame(0x81, "\xC0\xAF"), Event::kFailed, CloseCode::kInvalidText},
      {"overlong E0 80 AF", PageFrame(0x81, "\xE0\x80\xAF"), Event::kFailed,
       CloseCode::kInvalidText},
      {"surrogate ED A0 80", PageFrame(0x81, "\xED\xA0\x80"), Event::kFailed,
       CloseCode::kInvalidText},
      {"past U+10FFFF", PageFrame(0x81, "\xF4\x90\x80\x80"), Event::kFailed,
       CloseCode::kInvalidText},
      {"cut at the message's end", PageFrame(0x81, "\xE2\x82"), Event::kFailed,
       CloseCode::kInvalidText},
      {"bad in its second fragment", PageFrame(0x01, "\xE2\x82") + PageFrame(0x80, "x"),
       Event::kFailed, CloseCode::kInvalidText},
      {"bad past the kept part", PageFrame(0x81, std::string(20, 'x') + "\xFF"), Event::kFailed,
       CloseCode::kInvalidText},
      {"split across fragments", PageFrame(0x01, "\xE2\x82") + PageFrame(0x80, "\xAC"),
       Event::kMessage},
      {"around a ping",
       PageFrame(0x01, "\xF0\x9F") + PageFrame(0x89, "") + PageFrame(0x80, "\x98\x80"),
       Event::kPing},
      {"binary is not text", PageFrame(0x82, "\xFF\xC0"), Event::kMessage},
      // Close frames.
      {"close without payload", PageFrame(0x88, ""), Event::kClose},
      {"close of one byte", PageFrame(0x88, "\x03"), Event::kFailed},
      {"close reason not UTF-8", PageFrame(0x88, PageClose(1000, "bye\xFF")), Event::kFailed,
       CloseCode::kInvalidText},
      {"close reason cut", PageFrame(0x88, PageClose(1000, "\xC3")), Event::kFailed,
       CloseCode::kInvalidText},
      {"close with a reason", PageFrame(0x88, PageClose(1001, "gone \xC3\xA9")), Event::kClose},
  };
  for (const uint16_t code : {0, 999, 1004, 1005, 1006, 1015, 1016, 2999, 5000, 65535}) {
    cases.push_back(
        {"close code no page may send", PageFrame(0x88, PageClose(code)), Event::kFailed});
  }
  for (const uint16_t code : {1000, 1001, 1002, 1003, 1007, 1011, 1013, 1014, 3000, 4999}) {
    cases.push_back(
        {"close code a page may send", PageFrame(0x88, PageClose(code)), Event::kClose});
  }
  for (const Case& c : cases) {
    for (const size_t piece : {c.bytes.size(), size_t{1}}) {
      FrameReader reader(10, 100);
      const auto steps = Read(reader, c.bytes, piece);
      ASSERT_FALSE(steps.empty()) << c.what;
      EXPECT_EQ(steps.front().event, c.event) << c.what << ", in pieces of " << piece;
      if (c.event == Event::kFailed) {
        EXPECT_EQ(reader.Failure(), c.code) << c.what;
      } else {
        EXPECT_NE(steps.back().event, Event::kFailed) << c.what;
      }
    }
  }
}

TEST(WebSocketFramesTest, TextSplitAnywhereAcrossFragmentsAndReadsIsWhole) {
  const std::string text = "\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9";
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    const std::string bytes =
        PageFrame(0x01, text.substr(0, cut)) + PageFrame(0x80, text.substr(cut));
    for (const size_t piece : {size_t{1}, size_t{3}, bytes.size()}) {
      FrameReader reader(100, 100);
      const auto steps = Read(reader, bytes, piece);
      ASSERT_EQ(steps.size(), 1u) << cut << " " << piece;
      EXPECT_EQ(steps[0].event, Event::kMessage);
      EXPECT_EQ(steps[0].message, text);
    }
  }
}

TEST(WebSocketFramesTest, ServerFramesCarryTheirLengthUnmasked) {
  EXPECT_EQ(FrameHeader(Opcode::kText, 5), std::string("\x81\x05"));
  // 300 is 0x012C, sent high byte first after the marker 0x7E.
  EXPECT_EQ(FrameHeader(Opcode::kText, 300), std::string("\x81\x7E\x01\x2C"));
  EXPECT_EQ(FrameHeader(Opcode::kPing, 0), std::string("\x89\x00", 2));
  // 70000 is 0x11170, padded with zeros to eight bytes. The explicit size keeps those zeros from
  // ending the string.
  EXPECT_EQ(FrameHeader(Opcode::kBinary, 70000), std::string("\x82\x7F\0\0\0\0\0\x01\x11\x70", 10));
  // 1013 is 0x03F5. The literal is split because the b of "busy" would otherwise be read as
  // another hex digit.
  EXPECT_EQ(ClosePayload(CloseCode::kTryAgainLater, "busy"), std::string("\x03\xF5"
                                                                         "busy"));
}

}  // namespace
}  // namespace varkel::host::server
