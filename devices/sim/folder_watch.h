// Wakes the callers waiting for a device event when the readers folder
// changes, without polling and without a thread of its own: one system
// watch for the process (folder_notice.h), read by one waiter at a time (the
// one that finds nobody reading), while the others sleep on a condition
// variable. Every
// change raises a count; each waiter sleeps until the count passes the value
// it read before its last look at the folder, so a change that lands between
// a look and the sleep is never slept through.
//
// The look itself is shared: the first waiter to want the readers after a
// change reads the folder, and every other waiter takes that same look, so a
// key event costs one read of the folder however many wait. A waiter's first
// look cannot be shared from before its call: the count only rises when
// someone reads the watch, so while nobody waits a change can be made and
// not yet counted, and an older look would then pass for current.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "folder_notice.h"
#include "reader_events.h"

namespace varkel::sim {

class FolderWatch {
 public:
  FolderWatch() = default;
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Watches the readers folder of `stateFolder` (made if missing) and gives
  // the readers as they were after at least *changes changes, the count to
  // wait past next. Nonzero: the folder cannot be watched.
  uint32_t Look(const std::filesystem::path& stateFolder, uint64_t* changes,
                std::shared_ptr<const ReaderLook>* look);
  // As Look, with a read of the folder begun after this call: it holds every
  // change made before it, counted or not.
  uint32_t LookNow(const std::filesystem::path& stateFolder, uint64_t* changes,
                   std::shared_ptr<const ReaderLook>* look);
  // Blocks until the count of changes is above `seen`.
  uint32_t WaitPast(uint64_t seen);

 private:
  // now: a look begun after this call.
  uint32_t LookFrom(const std::filesystem::path& stateFolder, bool now, uint64_t* changes,
                    std::shared_ptr<const ReaderLook>* look);
  // With mutex_ held.
  uint32_t Arm(const std::filesystem::path& stateFolder);

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t changes_ = 0;
  bool reading_ = false;
  FolderNotice notice_;
  std::filesystem::path watched_;
  // The last look at watched_, taken once the count was lookChanges_.
  std::shared_ptr<const ReaderLook> look_;
  uint64_t lookChanges_ = 0;
  // Reads of the folder begun so far, and which of them look_ is.
  uint64_t looksBegun_ = 0;
  uint64_t lookNumber_ = 0;
  bool looking_ = false;
};

}  // namespace varkel::sim
