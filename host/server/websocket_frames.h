// The WebSocket framing once a page's connection is upgraded, on the server's
// side. A page's frames are masked; their payload is unmasked straight into
// the message the host owns, so the text of a call (a PIN, maybe) is plain
// in one buffer only, which is wiped. What RFC 6455 has a server fail the
// connection for fails it here, with the close code the RFC gives: a text
// message or close reason that is not UTF-8 (1007), a close frame of one
// byte or with a code no endpoint may send, a length with its top bit set
// (1002).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/server/utf8_stream.h"

namespace varkel::host::server {

enum class Opcode : uint8_t {
  kContinuation = 0,
  kText = 1,
  kBinary = 2,
  kClose = 8,
  kPing = 9,
  kPong = 10,
};

// Close codes this side sends.
enum class CloseCode : uint16_t {
  kNormal = 1000,
  kGoingAway = 1001,
  kProtocolError = 1002,
  kInvalidText = 1007,
  kPolicy = 1008,
  kTooBig = 1009,
  kInternalError = 1011,
  kTryAgainLater = 1013,
};

class FrameReader {
 public:
  enum class Event {
    kNeedMore,  // all bytes given were taken
    kMessage,   // a data message is complete
    kPing,      // ControlPayload() is to be sent back in a pong
    kClose,     // the page closes; ControlPayload() is its (valid) close payload
    kFailed,    // not WebSocket framing; Failure() is the close code
  };

  // Messages up to `messageLimit` bytes are kept whole; of longer ones the
  // first messageLimit bytes are kept; past `hardLimit` the page fails.
  FrameReader(size_t messageLimit, size_t hardLimit);
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Takes bytes until an event; *used is how many.
  Event Feed(const char* data, size_t size, size_t* used);

  // The last complete message: what was kept of it, its type, whether it
  // was longer than the limit. The caller wipes Message() when done.
  std::string& Message() { return message_; }
  bool Text() const { return text_; }
  bool Oversized() const { return oversized_; }
  std::string_view ControlPayload() const { return {control_, controlSize_}; }
  CloseCode Failure() const { return failure_; }
  // The failure's reason, for the close frame.
  std::string_view FailureReason() const;
  // Whether a frame is part-read: a page that stays so has made no progress.
  bool InFrame() const { return inPayload_ || headerSize_ != 0; }

 private:
  Event Fail(CloseCode code);
  Event HeaderDone();
  Event FrameDone();
  Event CloseDone();
  // Unmasks n payload bytes of a data frame into the message, as far as it
  // keeps them; false when the message is text and they are not UTF-8.
  bool TakePayload(const unsigned char* in, size_t n);

  const size_t limit_;
  const size_t hardLimit_;
  // The frame at hand.
  unsigned char header_[14] = {};
  size_t headerSize_ = 0;
  bool inPayload_ = false;
  bool fin_ = false;
  Opcode opcode_ = Opcode::kText;
  unsigned char mask_[4] = {};
  uint64_t remaining_ = 0;
  size_t maskAt_ = 0;
  // The message at hand.
  bool inMessage_ = false;
  bool text_ = false;
  bool oversized_ = false;
  uint64_t messageSize_ = 0;
  Utf8Stream utf8_;
  std::string message_;
  char control_[125] = {};
  size_t controlSize_ = 0;
  CloseCode failure_ = CloseCode::kProtocolError;
};

// Whether a page may end with this close code (RFC 6455 7.4, and the codes
// registered since): 1005, 1006 and 1015 stand for no code and are never sent.
bool IsValidCloseCode(uint16_t code);

// The header of a server frame (final, unmasked) carrying `size` bytes.
std::string FrameHeader(Opcode opcode, size_t size);
// A close frame's payload: the code and a short reason.
std::string ClosePayload(CloseCode code, std::string_view reason);

}  // namespace varkel::host::server
