#include "failing_wait.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace {

struct Log {
  std::mutex lock;
  std::vector<std::chrono::steady_clock::time_point> waits;
};

// Never destroyed: a monitor thread may still wait here when the process ends.
Log& Shared() {
  static auto* log = new Log;
  return *log;
}

}  // namespace

extern "C" {

PELL_EXPORT uint32_t PELLAPI PellWaitForDevEvent(char* /*readerName*/, uint32_t* /*capacity*/,
                                                 uint32_t* /*event*/) {
  Log& log = Shared();
  std::lock_guard lock(log.lock);
  log.waits.push_back(std::chrono::steady_clock::now());
  return 0x8010001D;  // the reader service is not running
}

PELL_EXPORT int FakeWaitCount() {
  Log& log = Shared();
  std::lock_guard lock(log.lock);
  return static_cast<int>(log.waits.size());
}

PELL_EXPORT long FakeWaitGapMs(int from, int to) {
  Log& log = Shared();
  std::lock_guard lock(log.lock);
  const int n = static_cast<int>(log.waits.size());
  if (from < 0 || to < 0 || from >= n || to >= n) return -1;
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(log.waits[to] - log.waits[from])
          .count());
}
}
