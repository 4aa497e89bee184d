#include "folder_watch.h"

#include <string>

#include "results.h"
#include "token/state_folder.h"

namespace varkel::sim {

uint32_t FolderWatch::Look(const std::filesystem::path& stateFolder, uint64_t* changes,
                           std::shared_ptr<const ReaderLook>* look) {
  return LookFrom(stateFolder, false, changes, look);
}

uint32_t FolderWatch::LookNow(const std::filesystem::path& stateFolder, uint64_t* changes,
                              std::shared_ptr<const ReaderLook>* look) {
  return LookFrom(stateFolder, true, changes, look);
}

uint32_t FolderWatch::LookFrom(const std::filesystem::path& stateFolder, bool now,
                               uint64_t* changes, std::shared_ptr<const ReaderLook>* look) {
  std::unique_lock lock(mutex_);
  // A read in progress began before this call.
  const uint64_t first = now ? looksBegun_ + 1 : 0;
  for (;;) {
    if (const uint32_t result = Arm(stateFolder)) return result;
    // A look taken after the count reached its value holds every change
    // counted so far (the system reports a rename only once it is done).
    if (look_ && lookChanges_ == changes_ && lookNumber_ >= first) {
      *changes = lookChanges_;
      *look = look_;
      return kSuccess;
    }
    if (looking_) {
      changed_.wait(lock);
      continue;
    }
    looking_ = true;
    const uint64_t counted = changes_;
    const uint64_t number = ++looksBegun_;
    lock.unlock();
    auto taken = std::make_shared<const ReaderLook>(LookAt(token::ReadSlots(stateFolder)));
    lock.lock();
    looking_ = false;
    if (watched_ == stateFolder) {
      look_ = std::move(taken);
      lookChanges_ = counted;
      lookNumber_ = number;
    }
    changed_.notify_all();
  }
}

uint32_t FolderWatch::Arm(const std::filesystem::path& stateFolder) {
  if (notice_.Watching() && watched_ == stateFolder) return kSuccess;
  std::string error;
  if (!token::PrepareStateFolder(stateFolder, &error) ||
      !notice_.Watch(token::ReadersFolder(stateFolder))) {
    return kInternalError;
  }
  watched_ = stateFolder;
  look_.reset();
  return kSuccess;
}

uint32_t FolderWatch::WaitPast(uint64_t seen) {
  std::unique_lock lock(mutex_);
  uint32_t result = kSuccess;
  while (changes_ <= seen && result == kSuccess) {
    if (reading_) {
      changed_.wait(lock);
      continue;
    }
    reading_ = true;
    const FolderNotice::Ticket ticket = notice_.Take();
    lock.unlock();
    bool changed = false;
    bool lost = false;
    if (!FolderNotice::Read(ticket, &changed, &lost)) result = kInternalError;
    lock.lock();
    reading_ = false;
    if (lost) notice_.Lost(ticket);  // the next Arm makes it again
    if (changed || lost) ++changes_;
    // Wakes the others also when nothing changed, so one takes over reading.
    changed_.notify_all();
  }
  return result;
}

}  // namespace varkel::sim
