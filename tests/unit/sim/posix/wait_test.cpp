// Waits on POSIX: another process's change wakes them, one read of the
// folder serves every waiter, and no descriptor or thread is left behind.
#include <dirent.h>
#include <sys/inotify.h>

#include "tool_fixture.h"
#include "wait_fixture.h"

namespace varkel::sim {
namespace {

TEST_F(WaitTest, InsertionAndRemovalByAnotherProcessWakeTheWaiter) {
  Waiter& waiter = AddWaiter();
  Sync();
  const ToolRun inserted = RunVarkel(root_, {"token", "insert", image_.string()});
  ASSERT_EQ(inserted.status, 0) << inserted.err;
  ExpectEvent(waiter, kReader, pell::kEventInsert);
  const ToolRun removed = RunVarkel(root_, {"token", "remove"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  ExpectEvent(waiter, kReader, pell::kEventRemove);
}

// However many wait, a key event costs one read of the folder.
TEST_F(WaitTest, OneChangeIsReadOnceForAllWaiters) {
  std::vector<Waiter*> all;
  for (int i = 0; i < 32; ++i) all.push_back(&AddWaiter());
  Sync();
  const os::File opens(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(opens.Valid());
  ASSERT_GE(::inotify_add_watch(static_cast<int>(opens.Native()),
                                token::ReadersFolder(stateFolder_).c_str(), IN_OPEN),
            0);
  Insert(kReader);
  for (Waiter* waiter : all) ExpectEvent(*waiter, kReader, pell::kEventInsert);

  size_t readerOpens = 0;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t got; (got = ::read(static_cast<int>(opens.Native()), buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len > 0 && std::string(event->name) == kReader) ++readerOpens;
    }
  }
  EXPECT_GE(readerOpens, 1u);
  EXPECT_LE(readerOpens, 2u) << "each waiter read the folder itself";
}

size_t Entries(const char* folder) {
  size_t count = 0;
  if (DIR* listing = ::opendir(folder)) {
    while (::readdir(listing)) ++count;
    ::closedir(listing);
  }
  return count;
}

TEST_F(WaitTest, WaitsLeaveNoDescriptorOrThreadBehind) {
  WaitRound();  // the process's one watch exists from here on
  const size_t descriptors = Entries("/proc/self/fd");
  const size_t threads = Entries("/proc/self/task");
  for (int i = 0; i < 3; ++i) WaitRound();
  EXPECT_EQ(Entries("/proc/self/fd"), descriptors);
  EXPECT_EQ(Entries("/proc/self/task"), threads);
}

}  // namespace
}  // namespace varkel::sim
