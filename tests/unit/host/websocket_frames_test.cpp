// The page's WebSocket frames as the host reads them: masked, maybe split
// anywhere, maybe not WebSocket at all.
#include "host/server/websocket_frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace varkel::host::server {
namespace {

// A frame as a page sends it: masked with a fixed key.
std::string PageFrame(uint8_t first, std::string_view payload, bool masked = true) {
  std::string frame(1, static_cast<char>(first));
  const size_t size = payload.size();
  const char maskBit = masked ? '\x80' : '\0';
  if (size < 126) {
    frame += static_cast<char>(maskBit | size);
  } else if (size <= 0xFFFF) {
    frame += static_cast<char>(maskBit | 126);
    frame += static_cast<char>(size >> 8);
    frame += static_cast<char>(size & 0xFF);
  } else {
    frame += static_cast<char>(maskBit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame += static_cast<char>((static_cast<uint64_t>(size) >> shift) & 0xFF);
    }
  }
  const char key[4] = {'\x12', '\x34', '\x56', '\x78'};
  if (masked) frame.append(key, 4);
  for (size_t i = 0; i < size; ++i) frame += masked ? payload[i] ^ key[i & 3] : payload[i];
  return frame;
}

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
    at += used;
    if (event == FrameReader::Event::kNeedMore) continue;
    steps.push_back({event, event == FrameReader::Event::kMessage
                                ? reader.Message()
                                : std::string(reader.ControlPayload())});
    if (event == FrameReader::Event::kFailed) break;
  }
  return steps;
}

using Event = FrameReader::Event;

TEST(WebSocketFramesTest, ReadsMessagesWhateverTheirSplit) {
  const std::string big(70000, 'b');
  const std::string bytes = PageFrame(0x81, "hello") + PageFrame(0x01, "frag") +
                            PageFrame(0x89, "ping!") + PageFrame(0x80, "mented") +
                            PageFrame(0x8A, "pong") + PageFrame(0x82, "") + PageFrame(0x81, big) +
                            PageFrame(0x88,
                                      "\x03\xE8"
                                      "bye");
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
  FrameReader reader(10, 100);
  const auto steps = Read(
      reader, PageFrame(0x01, "0123456") + PageFrame(0x80, "789abcdef") + PageFrame(0x81, "ok"), 3);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].message, "0123456789");
  FrameReader again(10, 100);
  size_t used = 0;
  const std::string frames = PageFrame(0x81, std::string(20, 'x')) + PageFrame(0x81, "ok");
  ASSERT_EQ(again.Feed(frames.data(), frames.size(), &used), Event::kMessage);
  EXPECT_TRUE(again.Oversized());
  ASSERT_EQ(again.Feed(frames.data() + used, frames.size() - used, &used), Event::kMessage);
  EXPECT_FALSE(again.Oversized());
  EXPECT_EQ(again.Message(), "ok");
}

TEST(WebSocketFramesTest, WhatIsNotWebSocketFramingFails) {
  struct Case {
    const char* what;
    std::string bytes;
    CloseCode code;
  };
  const Case cases[] = {
      {"unmasked", PageFrame(0x81, "hi", false), CloseCode::kProtocolError},
      {"reserved bits", PageFrame(0xC1, "hi"), CloseCode::kProtocolError},
      {"unknown opcode", PageFrame(0x83, "hi"), CloseCode::kProtocolError},
      {"long control frame", PageFrame(0x89, std::string(126, 'p')), CloseCode::kProtocolError},
      {"fragmented control frame", PageFrame(0x09, "p"), CloseCode::kProtocolError},
      {"continuation first", PageFrame(0x80, "hi"), CloseCode::kProtocolError},
      {"new message inside one", PageFrame(0x01, "a") + PageFrame(0x81, "b"),
       CloseCode::kProtocolError},
      {"past the hard limit", PageFrame(0x81, std::string(101, 'x')), CloseCode::kTooBig},
      {"huge length", std::string("\x81\xFF\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0\0\0\0", 14),
       CloseCode::kTooBig},
  };
  for (const Case& c : cases) {
    FrameReader reader(10, 100);
    const auto steps = Read(reader, c.bytes, c.bytes.size());
    ASSERT_FALSE(steps.empty()) << c.what;
    EXPECT_EQ(steps.back().event, Event::kFailed) << c.what;
    EXPECT_EQ(reader.Failure(), c.code) << c.what;
  }
}

TEST(WebSocketFramesTest, ServerFramesCarryTheirLengthUnmasked) {
  EXPECT_EQ(FrameHeader(Opcode::kText, 5), std::string("\x81\x05"));
  EXPECT_EQ(FrameHeader(Opcode::kText, 300), std::string("\x81\x7E\x01\x2C"));
  EXPECT_EQ(FrameHeader(Opcode::kPing, 0), std::string("\x89\x00", 2));
  EXPECT_EQ(FrameHeader(Opcode::kBinary, 70000), std::string("\x82\x7F\0\0\0\0\0\x01\x11\x70", 10));
  EXPECT_EQ(ClosePayload(CloseCode::kTryAgainLater, "busy"), std::string("\x03\xF5"
                                                                         "busy"));
}

}  // namespace
}  // namespace varkel::host::server
