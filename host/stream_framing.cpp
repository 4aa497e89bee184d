#include "host/stream_framing.h"

#include <algorithm>
#include <cstring>

#include "host/wipe.h"

namespace varkel::host {

MessageFraming::MessageFraming(size_t limit) : limit_(limit) {
  message_.reserve(std::min(limit, kTypicalMessage));
}

MessageFraming::~MessageFraming() {
  Wipe(message_);
}

void MessageFraming::Restart() {
  Wipe(message_);
  oversized_ = false;
  started_ = true;
}

void MessageFraming::Keep(const char* data, size_t size) {
  const size_t room = limit_ - std::min(limit_, message_.size());
  if (size > room) oversized_ = true;
  size = std::min(size, room);
  if (size == 0) return;
  Reserve(message_, size);
  message_.append(data, size);
}

MessageFraming::Event LineFraming::Feed(const char* data, size_t size, size_t* used) {
  *used = 0;
  if (size == 0) return Event::kNeedMore;
  if (!started_) Restart();
  const auto* end = static_cast<const char*>(std::memchr(data, '\n', size));
  if (!end) {
    Keep(data, size);
    *used = size;
    return Event::kNeedMore;
  }
  Keep(data, static_cast<size_t>(end - data));
  *used = static_cast<size_t>(end - data) + 1;
  started_ = false;
  std::string& line = Message();
  if (!Oversized() && !line.empty() && line.back() == '\r') line.pop_back();
  return Event::kMessage;
}

bool LineFraming::Finish() {
  if (!std::exchange(started_, false)) return false;
  return !Message().empty() || Oversized();
}

MessageFraming::Event NativeFraming::Feed(const char* data, size_t size, size_t* used) {
  *used = 0;
  if (size == 0) return Event::kNeedMore;
  if (!started_) {
    Restart();
    headerBytes_ = 0;
  }
  if (headerBytes_ < sizeof header_) {
    const size_t n = std::min(size, sizeof header_ - headerBytes_);
    std::memcpy(header_ + headerBytes_, data, n);
    headerBytes_ += n;
    *used = n;
    if (headerBytes_ < sizeof header_) return Event::kNeedMore;
    uint32_t length = 0;
    std::memcpy(&length, header_, sizeof length);
    if (length > kMaxMessageFromBrowser) return Event::kFailed;
    left_ = length;
  }
  const size_t n = std::min(size - *used, left_);
  // What is past the limit is dropped: it may hold a PIN as well, and stays
  // only in the caller's buffer, which the caller wipes.
  Keep(data + *used, n);
  *used += n;
  left_ -= n;
  if (left_ > 0) return Event::kNeedMore;
  started_ = false;
  return Event::kMessage;
}

bool NativeFraming::Finish() {
  if (std::exchange(started_, false)) Wipe(Message());
  return false;
}

}  // namespace varkel::host
