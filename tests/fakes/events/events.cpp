#include "events.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Event {
  std::string readerName;
  uint32_t code;
};

struct Script {
  std::mutex lock;
  std::condition_variable pushed;    // wakes the waits
  std::condition_variable observed;  // wakes a test that awaits the waits
  std::condition_variable released;  // wakes the waits that are held
  bool holding = false;
  std::vector<Event> events;
  int waiting = 0;  // threads blocked in a wait
  long taken = 0;   // events handed out, counted once per thread
};

// Never destroyed: threads may still be blocked in a wait when the process ends.
Script& Shared() {
  static auto* script = new Script;
  return *script;
}

// Each thread's next event, from its first wait (or watch) on. In thread-specific data
// rather than thread_local storage, which the race detector cannot follow in
// a library loaded at run time.
size_t& NextEvent(const Script& s) {
  static const pthread_key_t key = [] {
    pthread_key_t k;
    pthread_key_create(&k, [](void* next) { delete static_cast<size_t*>(next); });
    return k;
  }();
  auto* next = static_cast<size_t*>(pthread_getspecific(key));
  if (!next) {
    next = new size_t(s.events.size());
    pthread_setspecific(key, next);
  }
  return *next;
}

}  // namespace

extern "C" {

PELL_EXPORT uint32_t PELLAPI PellWaitForDevEvent(char* readerName, uint32_t* capacity,
                                                 uint32_t* event) {
  Script& s = Shared();
  std::unique_lock lock(s.lock);
  s.released.wait(lock, [&] { return !s.holding; });
  size_t& next = NextEvent(s);
  ++s.waiting;
  s.observed.notify_all();
  s.pushed.wait(lock, [&] { return s.events.size() > next; });
  --s.waiting;
  ++s.taken;
  s.observed.notify_all();
  const Event& e = s.events[next++];
  // The terminator only when it fits, as a careless library might.
  std::memcpy(readerName, e.readerName.c_str(),
              std::min<size_t>(e.readerName.size() + 1, *capacity));
  *event = e.code;
  return 0;
}

PELL_EXPORT uint32_t PELLAPI PellWatchDevEvents() {
  Script& s = Shared();
  std::lock_guard lock(s.lock);
  NextEvent(s) = s.events.size();
  return 0;
}

PELL_EXPORT void FakeEventsHoldWaits(bool hold) {
  Script& s = Shared();
  std::lock_guard lock(s.lock);
  s.holding = hold;
  s.released.notify_all();
}

PELL_EXPORT void FakeEventsReport(const char* readerName, uint32_t code) {
  Script& s = Shared();
  std::lock_guard lock(s.lock);
  s.events.push_back({readerName, code});
  s.pushed.notify_all();
}

PELL_EXPORT int FakeEventsWaiting() {
  Script& s = Shared();
  std::lock_guard lock(s.lock);
  return s.waiting;
}

PELL_EXPORT long FakeEventsTaken() {
  Script& s = Shared();
  std::lock_guard lock(s.lock);
  return s.taken;
}

PELL_EXPORT bool FakeEventsAwait(int waiting, long taken, int timeoutMs) {
  Script& s = Shared();
  std::unique_lock lock(s.lock);
  return s.observed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return s.waiting == waiting && s.taken == taken; });
}
}
