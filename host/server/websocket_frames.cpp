#include "host/server/websocket_frames.h"

#include <algorithm>

#include "base/wiped.h"
#include "host/wipe.h"

namespace varkel::host::server {

namespace {

bool IsControl(Opcode opcode) {
  return static_cast<uint8_t>(opcode) >= 8;
}

bool Known(uint8_t opcode) {
  return opcode <= 2 || (opcode >= 8 && opcode <= 10);
}

}  // namespace

FrameReader::FrameReader(size_t messageLimit, size_t hardLimit)
    : limit_(messageLimit), hardLimit_(std::max(hardLimit, messageLimit)) {}

FrameReader::~FrameReader() {
  Wipe(message_);
  SecureWipe(control_, sizeof control_);
}

FrameReader::Event FrameReader::Fail(CloseCode code) {
  failure_ = code;
  return Event::kFailed;
}

FrameReader::Event FrameReader::Feed(const char* data, size_t size, size_t* used) {
  size_t at = 0;
  Event event = Event::kNeedMore;
  while (at < size && event == Event::kNeedMore) {
    if (!inPayload_) {
      header_[headerSize_++] = static_cast<unsigned char>(data[at++]);
      if (headerSize_ < 2) continue;
      // A page masks every frame it sends.
      if (!(header_[1] & 0x80)) {
        event = Fail(CloseCode::kProtocolError);
        break;
      }
      const unsigned short7 = header_[1] & 0x7F;
      const size_t extended = short7 == 126 ? 2 : short7 == 127 ? 8 : 0;
      if (headerSize_ < 2 + extended + 4) continue;
      event = HeaderDone();
      continue;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_, size - at));
    const auto* in = reinterpret_cast<const unsigned char*>(data + at);
    if (IsControl(opcode_)) {
      for (size_t i = 0; i < n; ++i) control_[controlSize_++] = in[i] ^ mask_[maskAt_++ & 3];
    } else {
      const size_t keep = std::min(n, limit_ - std::min(limit_, message_.size()));
      Reserve(message_, keep);
      const size_t start = message_.size();
      message_.resize(start + keep);
      char* out = message_.data() + start;
      for (size_t i = 0; i < keep; ++i)
        out[i] = static_cast<char>(in[i] ^ mask_[(maskAt_ + i) & 3]);
      maskAt_ += n;
      messageSize_ += n;
    }
    remaining_ -= n;
    at += n;
    if (remaining_ == 0) event = FrameDone();
  }
  *used = at;
  return event;
}

FrameReader::Event FrameReader::HeaderDone() {
  headerSize_ = 0;
  fin_ = header_[0] & 0x80;
  const uint8_t code = header_[0] & 0x0F;
  if ((header_[0] & 0x70) || !Known(code)) return Fail(CloseCode::kProtocolError);
  opcode_ = static_cast<Opcode>(code);
  const unsigned short7 = header_[1] & 0x7F;
  size_t maskAt = 2;
  uint64_t length = short7;
  if (short7 == 126) {
    length = (uint64_t{header_[2]} << 8) | header_[3];
    maskAt = 4;
  } else if (short7 == 127) {
    length = 0;
    for (int i = 2; i < 10; ++i) length = (length << 8) | header_[i];
    maskAt = 10;
  }
  std::copy_n(header_ + maskAt, 4, mask_);
  maskAt_ = 0;
  remaining_ = length;
  if (IsControl(opcode_)) {
    if (!fin_ || length > sizeof control_) return Fail(CloseCode::kProtocolError);
    controlSize_ = 0;
  } else {
    if ((opcode_ == Opcode::kContinuation) != inMessage_) return Fail(CloseCode::kProtocolError);
    if (!inMessage_) {
      inMessage_ = true;
      text_ = opcode_ == Opcode::kText;
      oversized_ = false;
      messageSize_ = 0;
      Wipe(message_);
    }
    if (length > hardLimit_ - messageSize_) return Fail(CloseCode::kTooBig);
    if (messageSize_ + length > limit_) oversized_ = true;
  }
  inPayload_ = true;
  return remaining_ == 0 ? FrameDone() : Event::kNeedMore;
}

FrameReader::Event FrameReader::FrameDone() {
  inPayload_ = false;
  switch (opcode_) {
    case Opcode::kPing:
      return Event::kPing;
    case Opcode::kClose:
      return Event::kClose;
    case Opcode::kPong:
      return Event::kNeedMore;
    default:
      if (!fin_) return Event::kNeedMore;
      inMessage_ = false;
      return Event::kMessage;
  }
}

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
  payload.append(reason.substr(0, 123));
  return payload;
}

}  // namespace varkel::host::server
