/*
 * Tests starting a thread, closing its handle and sleeping. The thread and the test meet through a
 * mutex and condition variable in a shared struct, with waits limited to 20 seconds so that a
 * fault cannot hang the run.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;

struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool go = false;
  bool done = false;
  int seen = 0;
};

DWORD WaitThenMark(void* parameter) {
  auto& shared = *static_cast<Shared*>(parameter);
  std::unique_lock lock(shared.mutex);
  // The predicate is checked before waiting, so a go given before the thread gets here is not
  // missed.
  shared.changed.wait_for(lock, 20s, [&] { return shared.go; });
  shared.seen = 42;
  shared.done = true;
  shared.changed.notify_all();
  return 0;
}

TEST(Thread, RunsWithItsParameterAndOutlivesItsHandle) {
  Shared shared;
  HANDLE thread = CreateThread(&WaitThenMark, &shared);
  ASSERT_NE(thread, nullptr);
  // The thread is still waiting for go here, so it outlives its handle.
  EXPECT_TRUE(CloseHandle(thread)) << "closing does not wait for the thread";
  std::unique_lock lock(shared.mutex);
  shared.go = true;
  shared.changed.notify_all();
  ASSERT_TRUE(shared.changed.wait_for(lock, 20s, [&] { return shared.done; }));
  EXPECT_EQ(shared.seen, 42);
}

TEST(Thread, RefusesNothingToRun) {
  EXPECT_EQ(CreateThread(nullptr, nullptr), nullptr);
  EXPECT_FALSE(CloseHandle(nullptr));
}

TEST(Thread, SleepWaitsAtLeastThatLong) {
  const auto start = std::chrono::steady_clock::now();
  Sleep(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  Sleep(0);
}

}  // namespace
