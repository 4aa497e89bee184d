// The process's watch of the readers folder: a change wakes every waiter,
// and one read of the folder serves them all.
#include "folder_watch.h"

#include <set>
#include <thread>

#include "results.h"
#include "sim_fixture.h"

namespace varkel::sim {
namespace {

constexpr char kReader[] = "Reader W";

class FolderWatchTest : public StateFolderTest {};

TEST_F(FolderWatchTest, AChangeWakesEveryWaiterAndIsReadOnce) {
  FolderWatch watch;
  uint64_t armed = 0;
  std::shared_ptr<const ReaderLook> before;
  ASSERT_EQ(watch.Look(stateFolder_, &armed, &before), kSuccess);
  EXPECT_TRUE(before->empty());

  // Each waits past the changes of its last look until it sees the reader.
  std::vector<std::shared_ptr<const ReaderLook>> seen(16);
  std::vector<std::thread> waiters;
  for (auto& last : seen) {
    waiters.emplace_back([&, armed] {
      uint64_t changes = armed;
      std::shared_ptr<const ReaderLook> look;
      while (watch.WaitPast(changes) == kSuccess &&
             watch.Look(stateFolder_, &changes, &look) == kSuccess) {
        if (look->count(kReader)) {
          last = look;
          return;
        }
      }
    });
  }
  Insert(kReader);
  for (auto& waiter : waiters) waiter.join();

  std::set<const ReaderLook*> reads;
  for (const auto& look : seen) {
    ASSERT_TRUE(look) << "a waiter failed";
    EXPECT_TRUE(look->at(kReader).occupied);
    reads.insert(look.get());
  }
  EXPECT_LE(reads.size(), 2u) << "each waiter read the folder itself";
}

TEST_F(FolderWatchTest, AFolderThatCannotBeMadeIsAnError) {
  std::ofstream(root_ / "file") << "not a folder";
  FolderWatch watch;
  uint64_t changes = 0;
  std::shared_ptr<const ReaderLook> look;
  EXPECT_EQ(watch.Look(root_ / "file" / "state", &changes, &look), kInternalError);
  EXPECT_EQ(watch.Look(root_ / "file", &changes, &look), kInternalError);
}

}  // namespace
}  // namespace varkel::sim
