/*
 * Parses WebSocket frames from a page as bytes arrive and builds the headers and close payloads
 * for frames sent back. Feed collects a header, HeaderDone checks it and sets up the payload,
 * TakePayload or the control buffer receives the unmasked bytes, and FrameDone decides which event
 * results. All state is kept between calls, so the input may be cut at any byte. Message state
 * lives across fragments, while the header, mask and remaining count belong to one frame.
 */
#include "host/server/websocket_frames.h"

#include <algorithm>
#include <cstring>

#include "base/wiped.h"
#include "host/wipe.h"

namespace varkel::host::server {

namespace {

bool IsControl(Opcode opcode) {
  return static_cast<uint8_t>(opcode) >= 8;
}

// Opcodes 3 to 7 and 11 to 15 are reserved and refused.
bool Known(uint8_t opcode) {
  return opcode <= 2 || (opcode >= 8 && opcode <= 10);
}

// XORs n bytes with the mask, whose byte `phase` comes first; eight at a
// time, which the compiler widens further.
void Unmask(const unsigned char* in, char* out, size_t n, const unsigned char (&mask)[4],
            size_t phase) {
  unsigned char key[8];
  // The key is turned so that its first byte fits the first input byte: phase 6 gives mask bytes
  // 2, 3, 0, 1 and then the same again. As 8 is a multiple of 4, one word serves every step.
  for (size_t k = 0; k < sizeof key; ++k) key[k] = mask[(phase + k) & 3];
  uint64_t word;
  std::memcpy(&word, key, sizeof word);
  size_t i = 0;
  for (; i + sizeof word <= n; i += sizeof word) {
    uint64_t bytes;
    std::memcpy(&bytes, in + i, sizeof bytes);
    bytes ^= word;
    std::memcpy(out + i, &bytes, sizeof bytes);
  }
  // i is a multiple of 8 when the tail starts, so i & 7 begins again at key[0].
  for (; i < n; ++i) out[i] = static_cast<char>(in[i] ^ key[i & 7]);
}

const unsigned char* Bytes(const char* text) {
  return reinterpret_cast<const unsigned char*>(text);
}

}  // namespace

// Refuses 1004 to 1006 and 1015, which may not be sent in a close frame, and the ranges left
// unassigned, such as 1016 to 2999.
bool IsValidCloseCode(uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

// The hard limit is never below the message limit. Between the two a message is read to its end
// and marked oversized; beyond the hard limit the reader fails.
FrameReader::FrameReader(size_t messageLimit, size_t hardLimit)
    : limit_(messageLimit), hardLimit_(std::max(hardLimit, messageLimit)) {}

FrameReader::~FrameReader() {
  Wipe(message_);
  SecureWipe(control_, sizeof control_);
}

std::string_view FrameReader::FailureReason() const {
  switch (failure_) {
    case CloseCode::kInvalidText:
      return "text that is not UTF-8";
    case CloseCode::kTooBig:
      return "message too long";
    default:
      return "not WebSocket framing";
  }
}

FrameReader::Event FrameReader::Fail(CloseCode code) {
  failure_ = code;
  return Event::kFailed;
}

// Stops at the first event, with *used telling how many bytes were taken; the caller handles the
// event and feeds the rest again. kNeedMore means that all the input was used.
FrameReader::Event FrameReader::Feed(const char* data, size_t size, size_t* used) {
  size_t at = 0;
  Event event = Event::kNeedMore;
  while (at < size && event == Event::kNeedMore) {
    if (!inPayload_) {
      // The header is gathered byte by byte because it may be split between reads and its length
      // is known only after the second byte.
      header_[headerSize_++] = static_cast<unsigned char>(data[at++]);
      if (headerSize_ < 2) continue;
      // A page masks every frame it sends.
      if (!(header_[1] & 0x80)) {
        event = Fail(CloseCode::kProtocolError);
        break;
      }
      const unsigned short7 = header_[1] & 0x7F;
      // A short length of 126 means two more length bytes, so the header is 2 + 2 + 4 = 8 bytes
      // with its mask; 127 makes it 14.
      const size_t extended = short7 == 126 ? 2 : short7 == 127 ? 8 : 0;
      if (headerSize_ < 2 + extended + 4) continue;
      event = HeaderDone();
      continue;
    }
    // Bytes past this frame's payload belong to the next header and must stay in the input.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_, size - at));
    const auto* in = Bytes(data + at);
    if (IsControl(opcode_)) {
      // A control frame may come between the fragments of a message, so its payload has its own
      // buffer and leaves message_ and the UTF-8 state alone.
      Unmask(in, control_ + controlSize_, n, mask_, maskAt_);
      controlSize_ += n;
      maskAt_ += n;
    } else if (!TakePayload(in, n)) {
      event = Fail(CloseCode::kInvalidText);
      break;
    }
    remaining_ -= n;
    at += n;
    if (remaining_ == 0) event = FrameDone();
  }
  *used = at;
  return event;
}

bool FrameReader::TakePayload(const unsigned char* in, size_t n) {
  // Only what fits under limit_ is kept: with a limit of 10, 8 bytes held and 5 arriving, keep is
  // 2 and 3 are dropped. The inner min stops the subtraction from wrapping.
  const size_t keep = std::min(n, limit_ - std::min(limit_, message_.size()));
  Reserve(message_, keep);
  const size_t start = message_.size();
  message_.resize(start + keep);
  char* out = message_.data() + start;
  Unmask(in, out, keep, mask_, maskAt_);
  bool valid = !text_ || utf8_.Take(Bytes(out), keep);
  // Text past the limit is not kept, and still checked.
  if (text_ && keep < n) {
    SecureBytes<4096> scratch;
    char* piece = reinterpret_cast<char*>(scratch->data());
    // The mask goes on from where the kept part ended, hence the `from` added to maskAt_ in each
    // piece.
    for (size_t from = keep; valid && from < n; from += scratch->size()) {
      const size_t size = std::min(n - from, scratch->size());
      Unmask(in + from, piece, size, mask_, maskAt_ + from);
      valid = utf8_.Take(scratch->data(), size);
    }
  }
  // Both counters include dropped bytes: the mask position follows the frame, and the hard limit
  // applies to the message's true size.
  maskAt_ += n;
  messageSize_ += n;
  return valid;
}

FrameReader::Event FrameReader::HeaderDone() {
  // Ready for the next frame's header; the bytes themselves stay in header_ and are read below.
  headerSize_ = 0;
  fin_ = header_[0] & 0x80;
  const uint8_t code = header_[0] & 0x0F;
  if ((header_[0] & 0x70) || !Known(code)) return Fail(CloseCode::kProtocolError);
  opcode_ = static_cast<Opcode>(code);
  const unsigned short7 = header_[1] & 0x7F;
  size_t maskAt = 2;
  uint64_t length = short7;
  if (short7 == 126) {
    // The length is big-endian: bytes 1 and 0 mean 256.
    length = (uint64_t{header_[2]} << 8) | header_[3];
    maskAt = 4;
  } else if (short7 == 127) {
    // RFC 6455 5.2: the most significant bit is 0.
    if (header_[2] & 0x80) return Fail(CloseCode::kProtocolError);
    length = 0;
    for (int i = 2; i < 10; ++i) length = (length << 8) | header_[i];
    maskAt = 10;
  }
  std::copy_n(header_ + maskAt, 4, mask_);
  maskAt_ = 0;
  remaining_ = length;
  if (IsControl(opcode_)) {
    // This bound also protects Feed, which writes the payload into control_ with no check of its
    // own.
    if (!fin_ || length > sizeof control_) return Fail(CloseCode::kProtocolError);
    controlSize_ = 0;
  } else {
    // A continuation is valid only inside a message, and a text or binary frame only outside one.
    if ((opcode_ == Opcode::kContinuation) != inMessage_) return Fail(CloseCode::kProtocolError);
    if (!inMessage_) {
      inMessage_ = true;
      text_ = opcode_ == Opcode::kText;
      oversized_ = false;
      messageSize_ = 0;
      utf8_.Reset();
      Wipe(message_);
    }
    // Compared by subtraction because adding a huge length could wrap. messageSize_ never exceeds
    // hardLimit_, since each frame passes this check before its bytes are counted.
    if (length > hardLimit_ - messageSize_) return Fail(CloseCode::kTooBig);
    if (messageSize_ + length > limit_) oversized_ = true;
    // The frame's room at once: a large message is not moved as it grows.
    Reserve(message_, static_cast<size_t>(std::min<uint64_t>(length, limit_ - message_.size())));
  }
  inPayload_ = true;
  // An empty payload is finished here; otherwise its event would wait until another byte arrived.
  return remaining_ == 0 ? FrameDone() : Event::kNeedMore;
}

FrameReader::Event FrameReader::FrameDone() {
  inPayload_ = false;
  switch (opcode_) {
    case Opcode::kPing:
      return Event::kPing;
    case Opcode::kClose:
      return CloseDone();
    case Opcode::kPong:
      // A pong needs no answer, so Feed simply reads on.
      return Event::kNeedMore;
    default:
      if (!fin_) return Event::kNeedMore;
      inMessage_ = false;
      // A character may be split between fragments, so an unfinished one is an error only after
      // the final frame.
      if (text_ && !utf8_.Complete()) return Fail(CloseCode::kInvalidText);
      return Event::kMessage;
  }
}

// RFC 6455 5.5.1: no payload, or a code and a UTF-8 reason.
FrameReader::Event FrameReader::CloseDone() {
  if (controlSize_ == 0) return Event::kClose;
  if (controlSize_ == 1) return Fail(CloseCode::kProtocolError);
  const auto* payload = Bytes(control_);
  // The code is big-endian: 0x03 0xE8 is 1000. The length checks above guarantee that both bytes
  // are there.
  if (!IsValidCloseCode(static_cast<uint16_t>(payload[0] << 8 | payload[1]))) {
    return Fail(CloseCode::kProtocolError);
  }
  Utf8Stream reason;
  if (!reason.Take(payload + 2, controlSize_ - 2) || !reason.Complete()) {
    return Fail(CloseCode::kInvalidText);
  }
  return Event::kClose;
}

// The first byte marks the frame as final, and the mask bit of the second stays clear. The
// shortest length form is used: size 300 gives 126, 1, 44, as 1 * 256 + 44 = 300.
std::string FrameHeader(Opcode opcode, size_t size) {
  std::string header(1, static_cast<char>(0x80 | static_cast<uint8_t>(opcode)));
  if (size < 126) {
    header += static_cast<char>(size);
  } else if (size <= 0xFFFF) {
    header += static_cast<char>(126);
    header += static_cast<char>(size >> 8);
    header += static_cast<char>(size & 0xFF);
  } else {
    header += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) {
      header += static_cast<char>((static_cast<uint64_t>(size) >> shift) & 0xFF);
    }
  }
  return header;
}

std::string ClosePayload(CloseCode code, std::string_view reason) {
  const auto value = static_cast<uint16_t>(code);
  std::string payload{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
  // Two code bytes and at most 123 of reason make 125, the most a control frame may carry.
  payload.append(reason.substr(0, 123));
  return payload;
}

}  // namespace varkel::host::server
