// The system's word that the readers folder changed: one inotify instance
// for the process, whose watch moves with the folder watched.
#pragma once

#include <filesystem>

#include "base/os_files.h"

namespace varkel::sim {

class FolderNotice {
 public:
  // What one read needs, taken while the owner's lock is held.
  struct Ticket {
    int fd = -1;
    int watch = -1;
  };

  // Watches folder in place of the one before; what changes from now on is
  // told. false: it cannot be watched.
  bool Watch(const std::filesystem::path& folder);
  bool Watching() const { return watch_ >= 0; }
  Ticket Take() const { return {static_cast<int>(inotify_.Native()), watch_}; }
  // The ticket's watch is gone: the next Watch makes it again.
  void Lost(const Ticket& ticket) {
    if (watch_ == ticket.watch) watch_ = -1;
  }
  // Without the lock: blocks until events come and reads them all.
  // *changed: one concerns a reader; *lost: the ticket's watch is gone.
  static bool Read(const Ticket& ticket, bool* changed, bool* lost);

 private:
  os::File inotify_;
  int watch_ = -1;
};

}  // namespace varkel::sim
