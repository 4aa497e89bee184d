#include "reader_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "device/pell.h"
#include "fake_pcsc.h"

namespace varkel::pcsc {
namespace {

using namespace std::chrono_literals;
using test::FakePcsc;

// Short delays keep the tests quick; the backoff reaches its ceiling after three doublings, 5, 10,
// 20, 40 ms.
constexpr WatchTiming kFast{.backoffMin = 5ms, .backoffMax = 40ms, .batchTurn = 20ms};

struct Seen {
  std::string reader;
  uint32_t code;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << seen.reader << ":" << seen.code;
}

constexpr uint32_t kIn = pell::kEventInsert;
constexpr uint32_t kOut = pell::kEventRemove;

class ReaderWatcherTest : public ::testing::Test {
 protected:
  // Ends the watching while the fake and the hub still exist. It also runs after a test that never
  // started this watcher.
  void TearDown() override { watcher_.Stop(); }

  // Starts watching and returns once the first look at every reader is done.
  void StartAndSettle() {
    watcher_.Start();
    // The fake holds its mutex from the start of a status call until it waits, so a first look
    // that returns at once is never counted here.
    WaitUntil([&] { return pcsc_.blockedCalls() == 1; });
  }

  template <class Condition>
  void WaitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
      // A fatal assertion leaves only this helper. The test itself goes on, so what follows a wait
      // must cope with a condition that was not met.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out";
      std::this_thread::sleep_for(1ms);
    }
  }

  // The events published since the last call, once there are `count`.
  std::vector<Seen> Events(size_t count) {
    WaitUntil([&] { return hub_.End() - next_ >= count; });
    std::vector<Seen> seen;
    // Bounded by End, so WaitFrom does not block here even if the wait above timed out. Surplus
    // events are returned too and make an exact comparison fail.
    while (next_ < hub_.End()) {
      auto [number, event] = hub_.WaitFrom(next_);
      seen.push_back({event.reader, event.code});
      next_ = number + 1;
    }
    return seen;
  }

  // Nothing more was published, after the watcher is blocked again.
  void ExpectQuiet() {
    WaitUntil([&] { return pcsc_.blockedCalls() == 1; });
    EXPECT_EQ(hub_.End(), next_);
  }

  FakePcsc pcsc_;
  EventHub hub_;
  // Declared after the fake and the hub it refers to, and so destroyed before them.
  ReaderWatcher watcher_{pcsc_, hub_, kFast};
  uint64_t next_ = 1;
};

TEST_F(ReaderWatcherTest, KeysPresentAtTheStartAreNoEventsLaterChangesAre) {
  pcsc_.AddReader("A", true);
  pcsc_.AddReader("B");
  StartAndSettle();
  ExpectQuiet();
  pcsc_.SetPresent("B", true);
  EXPECT_EQ(Events(1), (std::vector<Seen>{{"B", kIn}}));
  pcsc_.SetPresent("A", false);
  EXPECT_EQ(Events(1), (std::vector<Seen>{{"A", kOut}}));
}

TEST_F(ReaderWatcherTest, AKeyPulledAndPutBackBetweenTwoLooksIsTwoEvents) {
  pcsc_.AddReader("A", true);
  StartAndSettle();
  pcsc_.Bounce("A");
  // Presence is the same before and after, so both events must be worked out from the count having
  // moved by two.
  EXPECT_EQ(Events(2), (std::vector<Seen>{{"A", kOut}, {"A", kIn}}));
}

TEST_F(ReaderWatcherTest, ARemovalShownBeforeItIsCountedIsOneEvent) {
  pcsc_.AddReader("A", true);
  StartAndSettle();
  pcsc_.ShowAbsentUncounted("A");
  EXPECT_EQ(Events(1), (std::vector<Seen>{{"A", kOut}}));
  // The count goes from 0 to 1 with the key still absent. That belongs to the removal already
  // reported and must not become a second one.
  pcsc_.CountLate("A");
  ExpectQuiet();
  pcsc_.SetPresent("A", true);
  EXPECT_EQ(Events(1), (std::vector<Seen>{{"A", kIn}}));
}

TEST_F(ReaderWatcherTest, ReadersComingAndGoingWithAKeyAreInsertionsAndRemovals) {
  pcsc_.AddReader("A");
  StartAndSettle();
  pcsc_.AddReader("USB key", true);
  EXPECT_EQ(Events(1), (std::vector<Seen>{{"USB key", kIn}}));
  pcsc_.AddReader("Empty reader");
  ExpectQuiet();
  pcsc_.RemoveReader("Empty reader");
  ExpectQuiet();
  pcsc_.RemoveReader("USB key");
  EXPECT_EQ(Events(1), (std::vector<Seen>{{"USB key", kOut}}));
  pcsc_.SetPresent("A", true);
  EXPECT_EQ(Events(1), (std::vector<Seen>{{"A", kIn}}));
}

TEST_F(ReaderWatcherTest, MoreReadersThanOneStatusCallTakesAreAllWatched) {
  // Appended, not "R" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
  for (int i = 0; i < 20; ++i) pcsc_.AddReader(std::string("R").append(std::to_string(i)));
  // StartAndSettle would not do: one blocked call shows that one batch is being watched, not that
  // each has had its first look.
  watcher_.Start();
  // Each batch has its first look in its turn; a key put in before then is
  // one that was there at the start.
  WaitUntil([&] {
    for (int i = 0; i < 20; ++i) {
      if (!pcsc_.shown("R" + std::to_string(i))) return false;
    }
    return true;
  });
  for (const char* name : {"R19", "R0", "R15", "R16"}) {
    pcsc_.SetPresent(name, true);
    EXPECT_EQ(Events(1), (std::vector<Seen>{{name, kIn}}));
  }
  EXPECT_LE(pcsc_.largestStatusCall(), kMaxStatusEntries);
}

// Once StartWatching returns, a key that comes at once is an event, also in
// a batch that has not had its turn yet.
TEST_F(ReaderWatcherTest, AChangeRightAfterStartWatchingReturnsIsAnEvent) {
  for (int i = 0; i < 20; ++i) pcsc_.AddReader(std::string("R").append(std::to_string(i)));
  ASSERT_EQ(watcher_.StartWatching(), SCARD_S_SUCCESS);
  pcsc_.SetPresent("R19", true);
  EXPECT_EQ(Events(1), (std::vector<Seen>{{"R19", kIn}}));
  EXPECT_EQ(watcher_.StartWatching(), SCARD_S_SUCCESS) << "a watcher in place answers at once";
}

TEST_F(ReaderWatcherTest, StartWatchingWithoutPcscdReturnsItsFailure) {
  pcsc_.AddReader("A");
  pcsc_.StopService();
  EXPECT_EQ(watcher_.StartWatching(), SCARD_E_NO_SERVICE);
  pcsc_.StartService();
  WaitUntil([&] { return pcsc_.blockedCalls() == 1; });
  EXPECT_EQ(watcher_.StartWatching(), SCARD_S_SUCCESS);
  pcsc_.SetPresent("A", true);
  EXPECT_EQ(Events(1), (std::vector<Seen>{{"A", kIn}}));
}

TEST_F(ReaderWatcherTest, AfterPcscdRestartsWhatChangedMeanwhileAndLaterEventsAreReported) {
  pcsc_.AddReader("A", true);
  pcsc_.AddReader("B");
  StartAndSettle();
  pcsc_.StopService();
  // Changed while no status call can see it, so the watcher must compare the new states with those
  // it knew before the stop.
  pcsc_.SetPresent("A", false);
  pcsc_.SetPresent("B", true);
  const int callsBefore = pcsc_.establishCalls();
  // With those delays about ten attempts fit in; a steady 5 ms would give about sixty.
  std::this_thread::sleep_for(300ms);
  // Retries back off instead of spinning: 5, 10, 20, 40, 40 ms ... in 300 ms.
  EXPECT_LT(pcsc_.establishCalls() - callsBefore, 15);
  pcsc_.StartService();
  auto changed = Events(2);
  EXPECT_EQ(changed.size(), 2u);
  // The two readers may be reported in either order.
  EXPECT_NE(std::find(changed.begin(), changed.end(), Seen{"A", kOut}), changed.end());
  EXPECT_NE(std::find(changed.begin(), changed.end(), Seen{"B", kIn}), changed.end());
  pcsc_.SetPresent("A", true);
  EXPECT_EQ(Events(1), (std::vector<Seen>{{"A", kIn}}));
}

TEST_F(ReaderWatcherTest, StopEndsABlockedWatchEvenWhenACancelIsLost) {
  pcsc_.AddReader("A");
  for (int round = 0; round < 20; ++round) {
    ReaderWatcher watcher(pcsc_, hub_, kFast);
    watcher.Start();
    // Odd rounds stop a watch known to be blocked. Even rounds stop right after the start, when
    // the cancel may come before the status call and be lost.
    if (round % 2) WaitUntil([&] { return pcsc_.blockedCalls() == 1; });
    watcher.Stop();
    EXPECT_EQ(pcsc_.blockedCalls(), 0);
  }
}

}  // namespace
}  // namespace varkel::pcsc
