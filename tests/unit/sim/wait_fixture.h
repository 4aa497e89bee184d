// Threads blocked in PellWaitForDevEvent, and a test that acts on the
// state folder while they wait.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "results.h"
#include "sim_fixture.h"

namespace varkel::sim {

using namespace std::chrono_literals;

inline constexpr char kReader[] = "Varkel Virtual Reader 0";

struct Result {
  uint32_t code = 0;
  std::string reader;
  uint32_t event = 0;
  uint32_t capacity = 0;  // as the call left it
};

// A thread calling PellWaitForDevEvent and keeping what each call gave.
// A gated one makes a call only when permitted, so a test can act while it
// is between two waits.
class Waiter {
 public:
  Waiter(const Pell& pell, bool gated) : pell_(pell), gated_(gated), thread_([this] { Loop(); }) {}
  ~Waiter() {
    if (thread_.joinable()) thread_.join();
  }

  void Permit(uint32_t capacity = 200) {
    std::lock_guard lock(mutex_);
    permits_.push_back(capacity);
    changed_.notify_all();
  }
  std::optional<Result> Next(std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return !results_.empty(); })) {
      return std::nullopt;
    }
    Result result = results_.front();
    results_.pop_front();
    return result;
  }
  // No further call once the one in progress returns.
  void Stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }
  bool Finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  bool gated() const { return gated_; }

 private:
  void Loop() {
    for (;;) {
      uint32_t capacity = 200;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || !gated_ || !permits_.empty(); });
        if (stop_) break;
        if (gated_) {
          capacity = permits_.front();
          permits_.pop_front();
        }
      }
      char name[200] = {};
      Result result;
      result.capacity = capacity;
      result.code = pell_.WaitForDevEvent(name, &result.capacity, &result.event);
      result.reader = name;
      std::lock_guard lock(mutex_);
      results_.push_back(result);
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
  }

  const Pell& pell_;
  const bool gated_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<uint32_t> permits_;
  std::deque<Result> results_;
  bool stop_ = false;
  bool finished_ = false;
  std::thread thread_;
};

class WaitTest : public StateFolderTest {
 protected:
  void TearDown() override {
    StopWaiters();
    StateFolderTest::TearDown();
  }

  // Wakes whoever is still blocked, then lets them all go.
  void StopWaiters() {
    for (auto& waiter : waiters_) waiter->Stop();
    for (int round = 0; round < 500 && !AllFinished(); ++round) {
      Toggle("zz-wake");
      std::this_thread::sleep_for(10ms);
    }
    if (!AllFinished()) {
      ADD_FAILURE() << "a waiter did not wake";
      std::fflush(nullptr);
      std::_Exit(1);  // better than a hung test
    }
    waiters_.clear();
    seenLast_.clear();
  }

  Waiter& AddWaiter(bool gated = false) {
    waiters_.push_back(std::make_unique<Waiter>(pell_, gated));
    return *waiters_.back();
  }

  void Toggle(const std::string& reader) {
    std::string error;
    if (!token::InsertToken(stateFolder_, reader, image_, &error)) {
      ASSERT_TRUE(token::RemoveToken(stateFolder_, reader, &error)) << error;
    }
  }

  // A waiter's first wait reports what comes after it, and when that first
  // wait starts is the waiter's own affair. So: insertions into new readers
  // sync-000, sync-001, ... until every waiter has reported one, then each
  // waiter takes in the rest, up to the last. After this every waiter has
  // seen every event so far.
  void Sync() {
    for (auto& waiter : waiters_) {
      if (waiter->gated()) waiter->Permit();
    }
    std::vector<bool> heard(waiters_.size(), false);
    std::string last;
    for (int round = 0; std::count(heard.begin(), heard.end(), false) > 0; ++round) {
      ASSERT_LT(round, 200) << "the waiters never woke";
      char name[16];
      std::snprintf(name, sizeof name, "sync-%03d", syncReaders_++);
      last = name;
      Insert(last);
      const auto deadline = std::chrono::steady_clock::now() + 30ms;
      for (size_t i = 0; i < waiters_.size(); ++i) {
        if (heard[i]) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (auto result = waiters_[i]->Next(std::max(left, 0ms))) {
          ASSERT_EQ(result->code, kSuccess);
          EXPECT_EQ(result->reader.rfind("sync-", 0), 0u)
              << "waiter " << i << " was told first of " << result->reader;
          heard[i] = true;
          seenLast_[i] = result->reader;
        }
      }
    }
    for (size_t i = 0; i < waiters_.size(); ++i) {
      while (seenLast_[i] != last) {
        if (waiters_[i]->gated()) waiters_[i]->Permit();
        const auto result = waiters_[i]->Next();
        ASSERT_TRUE(result) << "waiter " << i << " stopped after " << seenLast_[i];
        ASSERT_EQ(result->event, pell::kEventInsert);
        seenLast_[i] = result->reader;
      }
    }
  }

  static void ExpectEvent(Waiter& waiter, const std::string& reader, uint32_t event) {
    const auto result = waiter.Next();
    ASSERT_TRUE(result) << "no event for " << reader;
    EXPECT_EQ(result->code, kSuccess);
    EXPECT_EQ(result->reader, reader);
    EXPECT_EQ(result->event, event) << reader;
    EXPECT_EQ(result->capacity, reader.size() + 1);
  }

  // A waiter told of twenty events, then let go.
  void WaitRound() {
    Waiter& waiter = AddWaiter();
    Sync();
    for (int i = 0; i < 20; ++i) {
      Toggle(kReader);
      ExpectEvent(waiter, kReader, i % 2 ? pell::kEventRemove : pell::kEventInsert);
    }
    StopWaiters();
  }

  bool AllFinished() {
    return std::all_of(waiters_.begin(), waiters_.end(),
                       [](const auto& waiter) { return waiter->Finished(); });
  }

  std::vector<std::unique_ptr<Waiter>> waiters_;
  std::map<size_t, std::string> seenLast_;
  int syncReaders_ = 0;
};

}  // namespace varkel::sim
