/*
 * Pairs two blocking calls over one mutex, one condition variable and a change count. A caller
 * passes the count it got from Look to WaitPast, which returns once inotify events have raised the
 * count past it; the next Look then finds the cached look stale and reads the folder again. The
 * slow work, reading the folder and polling, runs with the mutex released, and looking_ and
 * reading_ keep each to one thread at a time. Look has to succeed first, because its Arm opens the
 * descriptor that WaitPast polls.
 */
#include "folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "results.h"
#include "token/state_folder.h"

namespace varkel::sim {

namespace {

constexpr uint32_t kWatched = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

uint32_t FolderWatch::Look(const std::filesystem::path& stateFolder, uint64_t* changes,
                           std::shared_ptr<const ReaderLook>* look) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (const uint32_t result = Arm(stateFolder)) return result;
    // A look taken after the count reached its value holds every change
    // counted so far (inotify reports a rename only once it is done).
    if (look_ && lookChanges_ == changes_) {
      *changes = lookChanges_;
      *look = look_;
      return kSuccess;
    }
    if (looking_) {
      changed_.wait(lock);
      continue;
    }
    looking_ = true;
    // Taken before the mutex is released, so a change during the read makes the look stale:
    // counted at 4 with changes_ now 5, the loop reads again.
    const uint64_t counted = changes_;
    lock.unlock();
    auto taken = std::make_shared<const ReaderLook>(LookAt(token::ReadSlots(stateFolder)));
    lock.lock();
    looking_ = false;
    // Another caller may have armed a different folder meanwhile; this look would then describe
    // the wrong one.
    if (watched_ == stateFolder) {
      look_ = std::move(taken);
      lookChanges_ = counted;
    }
    changed_.notify_all();
  }
}

uint32_t FolderWatch::Arm(const std::filesystem::path& stateFolder) {
  if (!inotify_.Valid()) {
    inotify_ = token::UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_.Valid()) return kInternalError;
  }
  if (watch_ < 0 || watched_ != stateFolder) {
    std::string error;
    if (!token::PrepareStateFolder(stateFolder, &error)) return kInternalError;
    const int watch =
        ::inotify_add_watch(inotify_.Get(), token::ReadersFolder(stateFolder).c_str(), kWatched);
    if (watch < 0) return kInternalError;
    // inotify gives the same descriptor for a directory already watched, and removing that one
    // would end the new watch.
    if (watch_ >= 0 && watch_ != watch) ::inotify_rm_watch(inotify_.Get(), watch_);
    watch_ = watch;
    watched_ = stateFolder;
    // Changes made while no watch stood were never counted, so the count cannot vouch for the old
    // look.
    look_.reset();
  }
  return kSuccess;
}

uint32_t FolderWatch::WaitPast(uint64_t seen) {
  std::unique_lock lock(mutex_);
  ++inside_;
  uint32_t result = kSuccess;
  while (changes_ <= seen && result == kSuccess) {
    if (reading_) {
      changed_.wait(lock);
      continue;
    }
    reading_ = true;
    const int fd = inotify_.Get();
    const int watch = watch_;
    lock.unlock();
    bool changed = false;
    bool lost = false;
    result = ReadEvents(fd, watch, &changed, &lost);
    lock.lock();
    reading_ = false;
    if (lost && watch_ == watch) watch_ = -1;  // the next Arm makes it again
    // A lost watch counts as a change too, so waiters return and their next Look can arm again.
    if (changed || lost) ++changes_;
    // Wakes the others also when nothing changed, so one takes over reading.
    changed_.notify_all();
  }
  --inside_;
  return result;
}

bool FolderWatch::Idle() {
  std::lock_guard lock(mutex_);
  return inside_ == 0;
}

uint32_t FolderWatch::ReadEvents(int fd, int watch, bool* changed, bool* lost) {
  pollfd ready{fd, POLLIN, 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) return kInternalError;
  }
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN ? kSuccess : kInternalError;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // Tested before the descriptor, since an overflow event carries wd -1 and would be skipped
      // below.
      if (event->mask & IN_Q_OVERFLOW) *changed = true;
      if (event->wd != watch) continue;  // a watch replaced by Arm
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) *lost = true;
      // Names starting with '.' are the temp files of a slot being replaced.
      if (event->len > 0 && event->name[0] != '.') *changed = true;
    }
  }
}

}  // namespace varkel::sim
