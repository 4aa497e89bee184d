/*
 * Exercises an apartment's single queue, which carries both tasks and window messages, from
 * posting to delivery, discard or refusal. Handlers record or count what Run delivers on the
 * apartment's thread, and a discard function given to CreateMessageWindow receives what is dropped
 * undelivered. Discards land in globals, so a test that checks them empties or zeroes them first.
 * Where several threads post, a Watchdog spans Run, and the senders are joined before the final
 * counts are compared.
 */
#include "platform/apartment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr UINT WM_TEST = WM_USER + 1;

// Records what reaches a window, in order.
class Recorder : public MessageHandler {
 public:
  explicit Recorder(std::vector<std::string>& log, std::string name = "m")
      : log_(log), name_(std::move(name)) {}
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM) override {
    // The logged number is the offset from WM_USER: WM_TEST with wParam 1 gives "m1:1", and
    // WM_TEST + 2 with wParam 3 gives "m3:3".
    log_.push_back(name_ + std::to_string(message - WM_USER) + ":" + std::to_string(wParam));
    return 0;
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

// DiscardMessage is a plain function, so what it sees goes to a global.
std::mutex g_discardLock;
std::vector<std::pair<UINT, WPARAM>> g_discarded;

void RecordDiscard(UINT message, WPARAM wParam, LPARAM) {
  std::lock_guard lock(g_discardLock);
  g_discarded.emplace_back(message, wParam);
}

// Moves the list out and empties it under one lock, so each call returns only what was discarded
// since the one before.
std::vector<std::pair<UINT, WPARAM>> TakeDiscarded() {
  std::lock_guard lock(g_discardLock);
  return std::exchange(g_discarded, {});
}

// Quits the apartment when a test runs too long, so a lost message fails the
// test instead of hanging it.
class Watchdog {
 public:
  explicit Watchdog(Apartment& apartment)
      : thread_([this, &apartment] {
          std::unique_lock lock(mutex_);
          // The predicate is tested before waiting as well as on waking, so a destructor that ran
          // first is not missed. False means 20 seconds passed with done_ still unset.
          if (!done_cv_.wait_for(lock, 20s, [this] { return done_; })) {
            fired_ = true;
            apartment.Quit();
          }
        }) {}
  // Joins the thread, which holds a reference to the apartment, so a watchdog must be destroyed
  // before its apartment.
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }
  bool Fired() const { return fired_; }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  // Declared last because members are initialised in this order: the thread starts in the
  // constructor and uses the ones above at once.
  std::thread thread_;
};

TEST(Apartment, RunsTasksAndMessagesInPostingOrder) {
  Apartment apartment;
  EXPECT_EQ(Apartment::Current(), &apartment);
  Apartment* elsewhere = &apartment;
  std::thread([&] { elsewhere = Apartment::Current(); }).join();
  EXPECT_EQ(elsewhere, nullptr);

  std::vector<std::string> log;
  Recorder handler(log);
  HWND window = CreateMessageWindow(&handler);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindow(window));

  apartment.Post([&] { log.push_back("task1"); });
  ASSERT_TRUE(PostMessageW(window, WM_TEST, 1, 0));
  // Message 3 is posted while message 2 already waits, so it comes last. Quit drops what is still
  // queued, so it is posted as a task behind message 3 and not called here.
  apartment.Post([&] {
    log.push_back("task2");
    PostMessageW(window, WM_TEST + 2, 3, 0);
    apartment.Post([&] { apartment.Quit(); });
  });
  ASSERT_TRUE(PostMessageW(window, WM_TEST + 1, 2, 0));
  apartment.Run();

  EXPECT_EQ(log, (std::vector<std::string>{"task1", "m1:1", "task2", "m2:2", "m3:3"}));
  EXPECT_TRUE(DestroyWindow(window));
}

// Each sender's messages arrive in its order, none lost or doubled.
class SequenceChecker : public MessageHandler {
 public:
  // next_(senders) makes one zero per sender: the number expected next from it.
  SequenceChecker(Apartment& apartment, int senders, int each)
      : apartment_(apartment), next_(senders), total_(senders * each) {}
  LRESULT HandleMessage(UINT, WPARAM wParam, LPARAM lParam) override {
    // lParam is the sender and wParam its running number. The expected number advances even on a
    // mismatch, so if 5 is lost, 6 is compared with 5, 7 with 6, and each later message of that
    // sender counts as out of order.
    if (static_cast<int>(wParam) != next_[lParam]++) ++outOfOrder;
    if (++received == total_) apartment_.Quit();
    return 0;
  }
  int received = 0;
  int outOfOrder = 0;

 private:
  Apartment& apartment_;
  std::vector<int> next_;
  int total_;
};

TEST(Apartment, TakesPostsFromOtherThreads) {
  constexpr int kSenders = 4, kEach = 2000;
  Apartment apartment;
  SequenceChecker checker(apartment, kSenders, kEach);
  HWND window = CreateMessageWindow(&checker);
  std::vector<std::thread> senders;
  std::atomic<int> refused{0};
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kEach; ++i) {
        if (!PostMessageW(window, WM_TEST, static_cast<WPARAM>(i), s)) ++refused;
      }
    });
  }
  {
    Watchdog watchdog(apartment);
    apartment.Run();
    EXPECT_FALSE(watchdog.Fired()) << "received " << checker.received;
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(checker.received, kSenders * kEach);
  EXPECT_EQ(checker.outOfOrder, 0);
}

TEST(Apartment, ADestroyedWindowTakesNoPostsAndItsQueuedMessagesAreDiscarded) {
  TakeDiscarded();
  Apartment apartment;
  std::vector<std::string> log;
  Recorder first(log, "first"), second(log, "second");
  HWND doomed = CreateMessageWindow(&first, &RecordDiscard);
  HWND kept = CreateMessageWindow(&second, &RecordDiscard);
  ASSERT_TRUE(PostMessageW(doomed, WM_TEST, 10, 0));
  ASSERT_TRUE(PostMessageW(kept, WM_TEST, 30, 0));
  ASSERT_TRUE(PostMessageW(doomed, WM_TEST + 1, 20, 0));

  bool destroyedElsewhere = true;
  std::thread([&] { destroyedElsewhere = DestroyWindow(doomed); }).join();
  EXPECT_FALSE(destroyedElsewhere) << "only the owner thread destroys a window";

  EXPECT_TRUE(DestroyWindow(doomed));
  // The discard function has run by the time DestroyWindow returns, for 10 and 20 in posting
  // order; 30, queued between them for the other window, stays and is delivered by Run.
  EXPECT_EQ(TakeDiscarded(),
            (std::vector<std::pair<UINT, WPARAM>>{{WM_TEST, 10}, {WM_TEST + 1, 20}}));
  EXPECT_FALSE(IsWindow(doomed));
  EXPECT_FALSE(PostMessageW(doomed, WM_TEST, 40, 0));
  EXPECT_FALSE(DestroyWindow(doomed));

  apartment.Post([&] { apartment.Quit(); });
  apartment.Run();
  EXPECT_EQ(log, std::vector<std::string>{"second1:30"});
  EXPECT_TRUE(TakeDiscarded().empty());
  DestroyWindow(kept);
}

TEST(Apartment, AnEndingApartmentDiscardsWhatIsQueued) {
  TakeDiscarded();
  std::vector<std::string> log;
  Recorder handler(log);
  // Declared outside the block so the handle can be tried after its apartment is gone.
  HWND window;
  auto captured = std::make_shared<int>(0);
  {
    Apartment apartment;
    window = CreateMessageWindow(&handler, &RecordDiscard);
    ASSERT_TRUE(PostMessageW(window, WM_TEST, 1, 0));
    ASSERT_TRUE(apartment.Post([captured] { *captured = 1; }));
    ASSERT_TRUE(PostMessageW(window, WM_TEST, 2, 0));
  }
  EXPECT_EQ(TakeDiscarded(), (std::vector<std::pair<UINT, WPARAM>>{{WM_TEST, 1}, {WM_TEST, 2}}));
  EXPECT_EQ(captured.use_count(), 1) << "the dropped task was freed";
  EXPECT_EQ(*captured, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(PostMessageW(window, WM_TEST, 3, 0));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Apartment::Current(), nullptr);
}

TEST(Apartment, QuitDiscardsWhatIsQueuedAndRefusesMore) {
  TakeDiscarded();
  Apartment apartment;
  std::vector<std::string> log;
  Recorder handler(log);
  HWND window = CreateMessageWindow(&handler, &RecordDiscard);
  ASSERT_TRUE(PostMessageW(window, WM_TEST, 7, 0));
  bool ran = false;
  ASSERT_TRUE(apartment.Post([&] { ran = true; }));

  std::thread([&] { apartment.Quit(); }).join();
  // Quit empties the queue before it returns, although another thread calls it and Run has not
  // been entered.
  EXPECT_EQ(TakeDiscarded(), (std::vector<std::pair<UINT, WPARAM>>{{WM_TEST, 7}}));
  EXPECT_FALSE(apartment.Post([&] { ran = true; }));
  EXPECT_FALSE(PostMessageW(window, WM_TEST, 8, 0));
  EXPECT_EQ(CreateMessageWindow(&handler), nullptr);
  apartment.Run();  // returns at once
  EXPECT_FALSE(ran);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(DestroyWindow(window));
}

TEST(Apartment, StaleHandlesNeverReachANewerWindow) {
  Apartment apartment;
  std::vector<std::string> log;
  Recorder handler(log);
  std::vector<HWND> old;
  for (int i = 0; i < 100; ++i) {
    HWND window = CreateMessageWindow(&handler);
    ASSERT_NE(window, nullptr);
    // Each new handle is compared with all earlier ones, whose windows are already destroyed; a
    // reused value would let a stale post reach the live window below.
    for (HWND stale : old) ASSERT_NE(window, stale);
    ASSERT_TRUE(DestroyWindow(window));
    old.push_back(window);
  }
  HWND live = CreateMessageWindow(&handler);
  for (HWND stale : old) EXPECT_FALSE(PostMessageW(stale, WM_TEST, 0, 0));
  apartment.Post([&] { apartment.Quit(); });
  apartment.Run();
  EXPECT_TRUE(log.empty());
  DestroyWindow(live);
}

TEST(Apartment, NoWindowWithoutAnApartmentOrAHandler) {
  std::vector<std::string> log;
  Recorder handler(log);
  HWND made = reinterpret_cast<HWND>(1);
  std::thread([&] { made = CreateMessageWindow(&handler); }).join();
  EXPECT_EQ(made, nullptr);
  Apartment apartment;
  EXPECT_EQ(CreateMessageWindow(nullptr), nullptr);
  EXPECT_FALSE(PostMessageW(nullptr, WM_TEST, 0, 0));
  EXPECT_FALSE(IsWindow(nullptr));
  EXPECT_FALSE(DestroyWindow(nullptr));
  EXPECT_FALSE(apartment.Post(nullptr));
}

// Every posted message carries an allocation: it must be freed exactly once,
// by the handler, the discard, or the sender whose post failed (ASan checks).
std::atomic<int> g_carriedDiscards{0};

void FreeCarried(UINT, WPARAM wParam, LPARAM) {
  delete reinterpret_cast<int*>(wParam);
  ++g_carriedDiscards;
}

class FreeingHandler : public MessageHandler {
 public:
  LRESULT HandleMessage(UINT, WPARAM wParam, LPARAM) override {
    delete reinterpret_cast<int*>(wParam);
    // Runs on the owner thread, as destroying requires. What is queued for the window goes to
    // FreeCarried and later posts are refused, so one run can take all three ways out.
    if (++delivered == 200) DestroyWindow(window);  // in the middle of the stream
    return 0;
  }
  HWND window = nullptr;
  int delivered = 0;
};

TEST(Apartment, EveryMessageIsDeliveredDiscardedOrLeftWithItsSender) {
  constexpr int kSenders = 4, kEach = 2000;
  g_carriedDiscards = 0;
  FreeingHandler handler;
  std::promise<std::pair<Apartment*, HWND>> made;
  std::promise<void> released;
  std::thread owner([&] {
    Apartment apartment;
    handler.window = CreateMessageWindow(&handler, &FreeCarried);
    // Sent only after the window exists, since the test needs both values; the apartment lives on
    // this thread's stack.
    made.set_value({&apartment, handler.window});
    {
      Watchdog watchdog(apartment);
      apartment.Run();
    }
    // Outlives the test's last Post to it, even when the watchdog ended it.
    released.get_future().wait_for(20s);
  });
  auto future = made.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  // Named, not bound: clang 14 cannot capture a structured binding.
  const std::pair<Apartment*, HWND> got = future.get();
  Apartment* const apartment = got.first;
  const HWND window = got.second;

  std::atomic<int> refused{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        auto* carried = new int(i);
        if (!PostMessageW(window, WM_TEST, reinterpret_cast<WPARAM>(carried), 0)) {
          delete carried;
          ++refused;
        }
      }
    });
  }
  for (auto& t : senders) t.join();
  // Posted after the senders are joined, so it queues behind their accepted messages and Run
  // handles those first.
  apartment->Post([apartment] { apartment->Quit(); });
  released.set_value();
  // handler.delivered is a plain int written by the owner thread, so it is read only after this
  // join.
  owner.join();
  // For example 200 delivered, 300 discarded and 7500 refused make 8000; a lost or doubled message
  // would break the sum.
  EXPECT_EQ(handler.delivered + g_carriedDiscards + refused, kSenders * kEach);
  EXPECT_GE(handler.delivered, 200);
}

}  // namespace
