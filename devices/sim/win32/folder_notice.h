// The system's word that the readers folder changed: ReadDirectoryChangesW
// on the folder, a read always pending from the moment it is watched, so
// no change between two reads goes untold.
#pragma once

#include <filesystem>
#include <memory>

namespace varkel::sim {

class FolderNotice {
 public:
  // One folder's open handle and pending read, alive while a reader uses it.
  struct Watched;
  using Ticket = std::shared_ptr<Watched>;

  // Watches folder in place of the one before, whose reader is woken; what
  // changes from now on is told. false: it cannot be watched.
  bool Watch(const std::filesystem::path& folder);
  bool Watching() const { return current_ != nullptr; }
  Ticket Take() const { return current_; }
  // The ticket's watch is gone: the next Watch makes it again.
  void Lost(const Ticket& ticket) {
    if (current_ == ticket) current_.reset();
  }
  // Without the lock: blocks until changes come and takes all there are.
  // *changed: one concerns a reader; *lost: the ticket's folder is gone.
  static bool Read(const Ticket& ticket, bool* changed, bool* lost);

 private:
  Ticket current_;
};

}  // namespace varkel::sim
