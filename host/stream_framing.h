// How messages are cut from a page's byte stream, fed in pieces as they are
// read: one JSON object a line (`--stdio`), or the browsers' native messaging
// frames (a 32-bit length in native byte order, then that many bytes).
// A message is gathered in one buffer that the caller wipes once it is
// handled. Of a message longer than the limit the first `limit` bytes are
// kept, so that its refusal can carry its id; the rest is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varkel::host {

class MessageFraming {
 public:
  enum class Event {
    kNeedMore,  // every byte given was used
    kMessage,   // Message() is complete; the bytes after it are not used yet
    kFailed,    // the stream is not framed: nothing more can be read
  };
  explicit MessageFraming(size_t limit);
  virtual ~MessageFraming();
  MessageFraming(const MessageFraming&) = delete;
  MessageFraming& operator=(const MessageFraming&) = delete;

  // Takes bytes from data, sets *used to how many.
  virtual Event Feed(const char* data, size_t size, size_t* used) = 0;
  // At the end of the input: whether what was fed since the last message is
  // a message of its own.
  virtual bool Finish() = 0;

  // The message of the last kMessage (or true Finish); the caller may wipe
  // and empty it. The next Feed starts the next message.
  std::string& Message() { return message_; }
  // Whether that message was longer than the limit, and cut.
  bool Oversized() const { return oversized_; }

 protected:
  // Keeps what fits below the limit; marks the message oversized otherwise.
  void Keep(const char* data, size_t size);
  // Before a new message's first byte.
  void Restart();

  const size_t limit_;
  bool started_ = false;  // the message under way has begun

 private:
  std::string message_;
  bool oversized_ = false;
};

// One message a line; a carriage return before the newline is dropped.
class LineFraming final : public MessageFraming {
 public:
  using MessageFraming::MessageFraming;
  Event Feed(const char* data, size_t size, size_t* used) override;
  bool Finish() override;
};

// Browsers send no longer message; a longer length means the stream is not
// framed.
constexpr size_t kMaxMessageFromBrowser = 64 * 1024 * 1024;

// The browsers' frames.
class NativeFraming final : public MessageFraming {
 public:
  using MessageFraming::MessageFraming;
  Event Feed(const char* data, size_t size, size_t* used) override;
  // A cut frame is none.
  bool Finish() override;

 private:
  uint8_t header_[sizeof(uint32_t)] = {};
  size_t headerBytes_ = 0;
  size_t left_ = 0;  // of the message's bytes, once its length is read
};

}  // namespace varkel::host
