// The extension's side of native messaging as the host reads it from stdin:
// any bytes, handed over by its reads in pieces of any size. Each message
// must be what the framing says (a 32-bit length in native byte order, then
// that many bytes; of a longer one than the limit its start, marked), the
// reading must stop where the framing breaks, and what the host frames for
// the browser must read back as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "failing_allocations.h"
#include "host/native_messaging_session.h"
#include "host/stream_framing.h"

namespace {

using varkel::fuzz::Check;

// Sizes of the pieces a read hands over, picked by the seed.
class Pieces {
 public:
  explicit Pieces(uint8_t seed) : state_(seed * 2654435761u | 1) {}
  size_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return 1 + (state_ >> 16) % 64;
  }

 private:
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

// The next message as the host's thread cuts it from what its reads hand
// over, from `at`, which moves past what was used.
Expected Read(varkel::host::NativeFraming& framing, std::string_view bytes, Pieces& pieces,
              size_t* at) {
  using Event = varkel::host::MessageFraming::Event;
  while (*at < bytes.size()) {
    const size_t piece = std::min(pieces.Next(), bytes.size() - *at);
    size_t used = 0;
    const Event event = framing.Feed(bytes.data() + *at, piece, &used);
    Check(used <= piece && (used > 0 || event == Event::kFailed));
    *at += used;
    if (event == Event::kFailed) return {};
    if (event == Event::kMessage) return {true, framing.Message(), framing.Oversized()};
  }
  Check(!framing.Finish());  // a cut frame is none
  return {};
}

void CheckReading(std::string_view bytes, size_t limit, uint8_t seed) {
  varkel::host::NativeFraming framing(limit);
  Pieces pieces(seed);
  size_t at = 0, modelAt = 0;
  for (;;) {
    const Expected read = Read(framing, bytes, pieces, &at);
    const Expected expected = Model(bytes, limit, &modelAt);
    Check(read.read == expected.read);
    if (!read.read) return;
    Check(read.message == expected.message && read.oversized == expected.oversized);
    Check(at == modelAt);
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
    NativeFraming framing(bytes.size());
    Pieces pieces(data[1]);
    size_t at = 0;
    const Expected back = Read(framing, frame, pieces, &at);
    Check(back.read && !back.oversized && back.message == bytes && at == frame.size());
  });
  return 0;
}
