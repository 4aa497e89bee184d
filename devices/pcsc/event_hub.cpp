/*
 * Numbers events under one mutex and shares them among waiters, who read without removing; only
 * Publish drops one, past the 32 kept.
 */
#include "event_hub.h"

#include <algorithm>

namespace varkel::pcsc {

void EventHub::Publish(std::string reader, uint32_t code) {
  {
    std::lock_guard lock(mutex_);
    kept_.push_back({std::move(reader), code});
    if (kept_.size() > kKept) {
      kept_.pop_front();
      ++first_;
    }
  }
  published_.notify_all();
}

uint64_t EventHub::End() const {
  std::lock_guard lock(mutex_);
  return first_ + kept_.size();
}

std::pair<uint64_t, DevEvent> EventHub::WaitFrom(uint64_t from) {
  std::unique_lock lock(mutex_);
  ++waiting_;
  published_.wait(lock, [&] { return first_ + kept_.size() > std::max(from, first_); });
  --waiting_;
  // Publish may have moved first_ during the wait: after 40 events it is 9, so asking for 3 yields
  // 9.
  from = std::max(from, first_);
  return {from, kept_[from - first_]};
}

size_t EventHub::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace varkel::pcsc
