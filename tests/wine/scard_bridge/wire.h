// The test bridge's wire form, shared by the winscard.dll that Wine loads and
// the Linux side that calls pcsc-lite: each message is a little-endian u32
// length, then u32 fields and length-prefixed byte strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varkel::bridge {

enum class Op : uint32_t {
  kEstablish = 1,
  kRelease,
  kListReaders,
  kStatusChange,
  kCancel,
  kConnect,
  kDisconnect,
  kTransmit,
  kStatus,
};

// Larger frames are refused: no call needs more than an extended APDU.
constexpr uint32_t kMaxFrame = 1 << 20;

class Writer {
 public:
  Writer& U32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
      bytes_.push_back(static_cast<uint8_t>(value >> shift));
    return *this;
  }
  Writer& Bytes(const void* data, uint32_t size) {
    U32(size);
    auto* first = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), first, first + size);
    return *this;
  }
  Writer& Text(const std::string& text) {
    return Bytes(text.data(), static_cast<uint32_t>(text.size()));
  }
  // The frame: its length, then the fields.
  std::vector<uint8_t> Frame() const {
    Writer frame;
    frame.U32(static_cast<uint32_t>(bytes_.size()));
    frame.bytes_.insert(frame.bytes_.end(), bytes_.begin(), bytes_.end());
    return frame.bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads fields of one frame's body; a field past its end fails the reader.
class Reader {
 public:
  explicit Reader(std::vector<uint8_t> body) : body_(std::move(body)) {}
  uint32_t U32() {
    if (!Has(4)) return 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(body_[at_ + i]) << (8 * i);
    at_ += 4;
    return value;
  }
  std::vector<uint8_t> Bytes() {
    uint32_t size = U32();
    if (!Has(size)) return {};
    std::vector<uint8_t> bytes(body_.begin() + at_, body_.begin() + at_ + size);
    at_ += size;
    return bytes;
  }
  std::string Text() {
    std::vector<uint8_t> bytes = Bytes();
    return {bytes.begin(), bytes.end()};
  }
  bool ok() const { return ok_; }

 private:
  bool Has(size_t size) {
    if (ok_ && body_.size() - at_ >= size) return true;
    ok_ = false;
    return false;
  }
  std::vector<uint8_t> body_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Frame I/O over a connected socket, given its send and receive calls.
template <class Send>
bool SendFrame(Send&& send, const Writer& message) {
  std::vector<uint8_t> frame = message.Frame();
  size_t done = 0;
  while (done < frame.size()) {
    long sent = send(frame.data() + done, frame.size() - done);
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

template <class Receive>
bool ReceiveAll(Receive& receive, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    long got = receive(data + done, size - done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

template <class Receive>
std::optional<Reader> ReceiveFrame(Receive&& receive) {
  uint8_t head[4];
  if (!ReceiveAll(receive, head, 4)) return std::nullopt;
  uint32_t size = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
  if (size > kMaxFrame) return std::nullopt;
  std::vector<uint8_t> body(size);
  if (!ReceiveAll(receive, body.data(), size)) return std::nullopt;
  return Reader(std::move(body));
}

}  // namespace varkel::bridge
