// Fans each insertion and removal out to every blocked caller. The last
// events are kept, so a caller that comes back for the next event right
// after the previous one also gets what happened in between.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace varkel::pcsc {

struct DevEvent {
  std::string reader;
  uint32_t code = 0;  // varkel::pell::kEventInsert or kEventRemove
};

class EventHub {
 public:
  static constexpr size_t kKept = 32;

  void Publish(std::string reader, uint32_t code);
  // The number the next event will carry; events are numbered from 1.
  uint64_t End() const;
  // Blocks until event `from` exists and returns it with its number; when
  // `from` is no longer kept, the oldest kept event stands in.
  std::pair<uint64_t, DevEvent> WaitFrom(uint64_t from);
  // Callers blocked in WaitFrom now.
  size_t Waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable published_;
  std::deque<DevEvent> kept_;
  uint64_t first_ = 1;  // number of kept_.front()
  size_t waiting_ = 0;
};

}  // namespace varkel::pcsc
