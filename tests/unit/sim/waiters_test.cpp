// PellWaitForDevEvent: woken by insertions and removals made by another
// thread, every waiter getting every event, none lost between two waits.
// Every wait in here is bounded.
#include "wait_fixture.h"

namespace varkel::sim {
namespace {

TEST_F(WaitTest, InsertionAndRemovalByAnotherThreadWakeTheWaiter) {
  Waiter& waiter = AddWaiter();
  Sync();
  std::thread other([this] {
    Insert(kReader);
    Remove(kReader);
    Insert(kReader);
  });
  other.join();
  ExpectEvent(waiter, kReader, pell::kEventInsert);
  ExpectEvent(waiter, kReader, pell::kEventRemove);
  ExpectEvent(waiter, kReader, pell::kEventInsert);
}

TEST_F(WaitTest, EveryWaiterGetsEveryEventInOrder) {
  Insert(kReader);
  std::vector<Waiter*> all;
  for (int i = 0; i < 48; ++i) all.push_back(&AddWaiter());
  Sync();
  Remove(kReader);  // a removal at once followed by an insertion
  Insert(kReader);
  for (Waiter* waiter : all) {
    ExpectEvent(*waiter, kReader, pell::kEventRemove);
    ExpectEvent(*waiter, kReader, pell::kEventInsert);
  }
}

TEST_F(WaitTest, EventsBetweenTwoWaitsAreNotLost) {
  Insert(kReader);
  Waiter& waiter = AddWaiter(/*gated=*/true);
  Sync();
  // The waiter is between two waits now.
  Remove(kReader);
  Insert(kReader);
  Remove(kReader);
  for (int i = 0; i < 3; ++i) waiter.Permit();
  ExpectEvent(waiter, kReader, pell::kEventRemove);
  ExpectEvent(waiter, kReader, pell::kEventInsert);
  ExpectEvent(waiter, kReader, pell::kEventRemove);
  waiter.Permit();
  EXPECT_FALSE(waiter.Next(100ms)) << "an event that did not happen";
}

// A thread that watched first is told, at its first wait, of what came after
// its watch, and not of what came before.
TEST_F(WaitTest, AWatchedThreadGetsWhatCameBeforeItsFirstWait) {
  const Pell& pell = SimLibrary();
  std::thread([&] {
    Insert("Reader early");
    ASSERT_EQ(pell.WatchDevEvents(), kSuccess);
    Remove("Reader early");
    Insert("Reader W");
    char name[200];
    std::vector<std::pair<std::string, uint32_t>> got;
    for (int i = 0; i < 2; ++i) {
      uint32_t capacity = sizeof name;
      uint32_t event = 0;
      ASSERT_EQ(pell.WaitForDevEvent(name, &capacity, &event), kSuccess);
      got.emplace_back(name, event);
    }
    EXPECT_EQ(got, (std::vector<std::pair<std::string, uint32_t>>{
                       {"Reader W", pell::kEventInsert}, {"Reader early", pell::kEventRemove}}));
  }).join();
}

// Nobody reads the watch while nobody waits, so the change below is not
// counted yet when the waiter comes: it was made before its first wait all
// the same (Sync checks the first event is one of its own).
TEST_F(WaitTest, AFirstWaitIsNotToldOfAChangeMadeWhileNobodyWaited) {
  std::thread([this] { ASSERT_EQ(pell_.WatchDevEvents(), kSuccess); }).join();
  Insert("Reader early");
  AddWaiter();
  Sync();
}

TEST_F(WaitTest, TooSmallANameAreaKeepsTheEventForTheNextCall) {
  Waiter& waiter = AddWaiter(/*gated=*/true);
  Sync();
  Insert(kReader);
  waiter.Permit(/*capacity=*/8);
  const auto refused = waiter.Next();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, kInsufficientBuffer);
  EXPECT_EQ(refused->capacity, sizeof kReader);
  waiter.Permit();
  ExpectEvent(waiter, kReader, pell::kEventInsert);
}

TEST_F(WaitTest, ArgumentsAreChecked) {
  char name[200];
  uint32_t capacity = sizeof name;
  uint32_t event = 0;
  EXPECT_EQ(pell_.WaitForDevEvent(nullptr, &capacity, &event), kInvalidParameter);
  EXPECT_EQ(pell_.WaitForDevEvent(name, nullptr, &event), kInvalidParameter);
  EXPECT_EQ(pell_.WaitForDevEvent(name, &capacity, nullptr), kInvalidParameter);
}

}  // namespace
}  // namespace varkel::sim
