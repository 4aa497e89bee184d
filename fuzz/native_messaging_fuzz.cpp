// The extension's side of native messaging as the host reads it from stdin:
// any bytes, handed over by a stream in pieces of any size. Each message
// must be what the framing says (a 32-bit length in native byte order, then
// that many bytes; of a longer one than the limit its start, marked), the
// reading must stop where the framing breaks, and what the host frames for
// the browser must read back as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <streambuf>
#include <string>
#include <string_view>

#include "failing_allocations.h"
#include "host/native_messaging_session.h"

namespace {

using varkel::fuzz::Check;

// Hands the bytes out in pieces whose sizes the seed picks.
class PieceBuffer : public std::streambuf {
 public:
  PieceBuffer(std::string_view bytes, uint8_t seed)
      : bytes_(bytes), state_(seed * 2654435761u | 1) {}

 protected:
  int_type underflow() override {
    if (at_ == bytes_.size()) return traits_type::eof();
    state_ = state_ * 1103515245u + 12345u;
    const size_t piece = std::min<size_t>(1 + (state_ >> 16) % 64, bytes_.size() - at_);
    char* begin = const_cast<char*>(bytes_.data() + at_);
    setg(begin, begin, begin + piece);
    at_ += piece;
    return traits_type::to_int_type(*begin);
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
  uint32_t state_;
};

struct Expected {
  bool read = false;
  std::string message;
  bool oversized = false;
};

// The framing read by hand from `at`, which moves past the message.
Expected Model(std::string_view bytes, size_t limit, size_t* at) {
  if (bytes.size() - *at < sizeof(uint32_t)) return {};
  uint32_t length = 0;
  std::memcpy(&length, bytes.data() + *at, sizeof length);
  if (length > varkel::host::kMaxMessageFromBrowser) return {};
  const size_t body = *at + sizeof length;
  if (bytes.size() - body < length) return {};
  *at = body + length;
  return {true, std::string(bytes.substr(body, std::min<size_t>(length, limit))), length > limit};
}

void CheckReading(std::string_view bytes, size_t limit, uint8_t seed) {
  PieceBuffer in(bytes, seed);
  size_t at = 0;
  for (;;) {
    std::string message = "left from before";
    bool oversized = true;
    const bool read = varkel::host::ReadFrame(in, limit, &message, &oversized);
    const Expected expected = Model(bytes, limit, &at);
    Check(read == expected.read);
    if (!read) return;
    Check(message == expected.message && oversized == expected.oversized);
  }
}

}  // namespace

// First byte: the message limit (0 to 1020 bytes); second: how the stream is
// split. The rest: what the extension writes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varkel::host;
  if (size < 2) return 0;
  const size_t limit = size_t{data[0]} * 4;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  varkel::fuzz::RunAndRunShortOfMemory(data, size, [&] {
    CheckReading(bytes, limit, data[1]);
    // The host's own framing reads back whole.
    const std::string frame = FrameForBrowser(bytes);
    PieceBuffer in(frame, data[1]);
    std::string message;
    bool oversized = false;
    Check(ReadFrame(in, bytes.size(), &message, &oversized) && !oversized && message == bytes);
  });
  return 0;
}
