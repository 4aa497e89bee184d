// N threads blocked in PellWaitForDevEvent and one insertion or removal:
// the time from the start of `varkel token insert`'s write to the last
// waiter's return. The peer does the same write, then wakes N threads
// blocked on one condition variable with a single notify_all.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/pell.h"
#include "support/sim_state_folder.h"

namespace varkel {
namespace {

// The library finds its state folder through VARKEL_SIM_DIR.
bench::SimStateFolder& Folder() {
  static bench::SimStateFolder folder;
  static const bool named = ::setenv("VARKEL_SIM_DIR", folder.State().c_str(), 1) == 0;
  if (!named) std::abort();
  return folder;
}

// Counts the threads woken by the current round; the timer waits for all.
struct Round {
  std::atomic<int> woken{0};
  void Arrive(int of) {
    if (woken.fetch_add(1) + 1 == of) woken.notify_all();
  }
  void AwaitAll(int of) {
    for (int now = woken.load(); now < of; now = woken.load()) woken.wait(now);
  }
};

void BM_DeviceLibraryWakesWaiters(benchmark::State& state) {
  const int waiters = static_cast<int>(state.range(0));
  bench::SimStateFolder& folder = Folder();
  Round round;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < waiters; ++i) {
    threads.emplace_back([&] {
      char name[256];
      uint32_t event = 0;
      while (!stop) {
        uint32_t capacity = sizeof name;
        if (PellWaitForDevEvent(name, &capacity, &event) != 0) std::abort();
        round.Arrive(waiters);
      }
    });
  }
  // Each first wait only tells what comes after it: let them all start.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto _ : state) {
    state.PauseTiming();
    round.woken = 0;
    state.ResumeTiming();
    folder.Toggle();
    round.AwaitAll(waiters);
    state.PauseTiming();
    // Back in their waits before the next event.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.ResumeTiming();
  }
  stop = true;
  folder.Toggle();
  for (std::thread& thread : threads) thread.join();
}

void BM_BareBroadcast(benchmark::State& state) {
  const int waiters = static_cast<int>(state.range(0));
  bench::SimStateFolder& folder = Folder();
  Round round;
  std::mutex mutex;
  std::condition_variable wake;
  uint64_t generation = 0;
  bool stop = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < waiters; ++i) {
    threads.emplace_back([&] {
      std::unique_lock lock(mutex);
      for (uint64_t seen = generation; !stop; seen = generation) {
        wake.wait(lock, [&] { return stop || generation != seen; });
        if (stop) break;
        round.Arrive(waiters);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto _ : state) {
    state.PauseTiming();
    round.woken = 0;
    state.ResumeTiming();
    folder.Toggle();
    {
      std::lock_guard lock(mutex);
      ++generation;
    }
    wake.notify_all();
    round.AwaitAll(waiters);
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.ResumeTiming();
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  wake.notify_all();
  for (std::thread& thread : threads) thread.join();
}

BENCHMARK(BM_DeviceLibraryWakesWaiters)
    ->Arg(1)
    ->Arg(16)
    ->Arg(256)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBroadcast)
    ->Arg(1)
    ->Arg(16)
    ->Arg(256)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varkel

BENCHMARK_MAIN();
