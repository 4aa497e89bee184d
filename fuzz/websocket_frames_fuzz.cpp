// A page's bytes after the upgrade, as the host's frame reader takes them:
// any bytes, fed in pieces of any size. What it makes of them must not
// depend on how they were split; no kept message is longer than the limit
// and one within it is whole; and where RFC 6455 leaves a server no choice,
// it must agree with Beast's reader on the same bytes: the same messages,
// the same close, the same close code for a failure.
#include <boost/beast/websocket/error.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "beast_frame_reader.h"
#include "failing_allocations.h"
#include "host/server/websocket_frames.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using varkel::fuzz::Check;
using varkel::fuzz::Message;
using varkel::fuzz::Outcome;
using varkel::fuzz::ReadWithBeast;
using varkel::host::server::CloseCode;
using varkel::host::server::FrameReader;

// Piece sizes from a seed: mostly small, now and then large.
class Pieces {
 public:
  explicit Pieces(uint8_t seed) : state_(seed * 0x9E3779B97F4A7C15ull | 1) {}
  size_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_ % 8 == 0 ? 1 + state_ % 4096 : 1 + state_ % 16;
  }

 private:
  uint64_t state_;
};

Outcome ReadOurs(std::string_view bytes, size_t limit, size_t hardLimit,
                 std::optional<Pieces> pieces) {
  FrameReader reader(limit, hardLimit);
  Outcome outcome;
  size_t at = 0;
  while (at < bytes.size() && outcome.end == Outcome::End::kNeedMore) {
    const size_t offered = pieces ? std::min(pieces->Next(), bytes.size() - at) : bytes.size() - at;
    size_t used = 0;
    const auto event = reader.Feed(bytes.data() + at, offered, &used);
    Check(used <= offered);
    Check(used > 0 || event != FrameReader::Event::kNeedMore);  // no stall
    at += used;
    switch (event) {
      case FrameReader::Event::kNeedMore:
        Check(used == offered);
        break;
      case FrameReader::Event::kMessage:
        Check(reader.Message().size() <= limit);
        outcome.messages.push_back({reader.Text(), reader.Oversized(), reader.Message()});
        break;
      case FrameReader::Event::kPing:
        Check(reader.ControlPayload().size() <= 125);
        break;
      case FrameReader::Event::kClose: {
        const auto payload = reader.ControlPayload();
        Check(payload.size() != 1);
        outcome.end = Outcome::End::kClose;
        if (payload.size() >= 2) {
          outcome.code = static_cast<uint16_t>(static_cast<uint8_t>(payload[0]) << 8 |
                                               static_cast<uint8_t>(payload[1]));
          Check(varkel::host::server::IsValidCloseCode(outcome.code));
        }
        break;
      }
      case FrameReader::Event::kFailed:
        outcome.end = Outcome::End::kFailed;
        outcome.code = static_cast<uint16_t>(reader.Failure());
        break;
    }
  }
  return outcome;
}

// Where the RFC lets the two differ, or Beast differs from the RFC.
bool Comparable(const Outcome& ours, const Outcome& beast, const beast::error_code& error) {
  const bool protocolError = ours.end == Outcome::End::kFailed &&
                             ours.code == static_cast<uint16_t>(CloseCode::kProtocolError);
  // Beast refuses a length not in its shortest form, which RFC 6455 asks
  // of the sender only, and judges a control frame by its length's first
  // form (127 followed by 0 is too long for it).
  if (error == websocket::error::bad_size) return false;
  if (error == websocket::error::bad_control_size && !protocolError) return false;
  // It takes a 64-bit length with its top bit set as merely too long.
  if (error == websocket::error::message_too_big && protocolError) return false;
  // It takes close codes from 5000 up, which the RFC leaves undefined (of
  // such a close it judges only the reason), and refuses 1014, registered
  // since.
  if (beast.end == Outcome::End::kClose && beast.code >= 5000 && protocolError) return false;
  if (error == websocket::error::bad_close_payload && protocolError) return false;
  if (ours.end == Outcome::End::kClose && ours.code == 1014) return false;
  // It delivers a text message cut inside a character when its last frame
  // is empty.
  for (const Message& message : beast.messages) {
    varkel::host::server::Utf8Stream text;
    if (message.text && !message.oversized &&
        !(text.Take(reinterpret_cast<const unsigned char*>(message.bytes.data()),
                    message.bytes.size()) &&
          text.Complete())) {
      return false;
    }
  }
  // Of bytes that end inside a frame's header each may judge sooner than
  // the other: ours an unmasked frame at its second byte, Beast a control
  // frame's length there, ours the rest once the header is whole.
  if ((ours.end == Outcome::End::kNeedMore) != (beast.end == Outcome::End::kNeedMore)) {
    return false;
  }
  return true;
}

// Says how the two read the bytes, before a mismatch traps.
void Explain(const char* what, const Outcome& outcome) {
  std::fprintf(stderr, "%s: end %d, code %u, messages", what, static_cast<int>(outcome.end),
               outcome.code);
  for (const Message& m : outcome.messages) {
    std::fprintf(stderr, " [%s%s %zu bytes]", m.text ? "text" : "binary",
                 m.oversized ? " oversized" : "", m.bytes.size());
  }
  std::fprintf(stderr, "\n");
}

void CheckSame(const Outcome& ours, const char* other, const Outcome& theirs) {
  if (ours == theirs || varkel::fuzz::AnAllocationFailed()) return;
  Explain("ours", ours);
  Explain(other, theirs);
  __builtin_trap();
}

}  // namespace

// First byte: the message limit (16 to 2048 bytes); second: how the bytes
// are split. The rest: what the page sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t limit = size_t{16} << (data[0] % 8);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  // Beast's test stream is not itself safe from failed allocations: it is
  // read in the first run only.
  bool withBeast = true;
  varkel::fuzz::RunAndRunShortOfMemory(data, size, [&] {
    // Kept whole up to the limit, past it only its start, failing past
    // four times it.
    const Outcome whole = ReadOurs(bytes, limit, 4 * limit, std::nullopt);
    CheckSame(whole, "ours in pieces", ReadOurs(bytes, limit, 4 * limit, Pieces(data[1])));
    if (!std::exchange(withBeast, false)) return;

    beast::error_code error;
    Outcome beast = ReadWithBeast(bytes, 4 * limit, &error);
    // Beast keeps all of a message; ours keeps the limit's worth.
    for (auto& message : beast.messages) {
      message.oversized = message.bytes.size() > limit;
      message.bytes.resize(std::min(message.bytes.size(), limit));
    }
    if (Comparable(whole, beast, error)) {
      CheckSame(whole, "Beast", beast);
    } else {
      const size_t both = std::min(whole.messages.size(), beast.messages.size());
      Check(std::equal(whole.messages.begin(), whole.messages.begin() + both,
                       beast.messages.begin()));
    }
  });
  return 0;
}
