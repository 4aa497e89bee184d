#include "folder_notice.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace varkel::sim {

namespace {

constexpr uint32_t kWatched = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

bool FolderNotice::Watch(const std::filesystem::path& folder) {
  if (!inotify_.Valid()) {
    inotify_ = os::File(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_.Valid()) return false;
  }
  const int fd = static_cast<int>(inotify_.Native());
  const int watch = ::inotify_add_watch(fd, folder.c_str(), kWatched);
  if (watch < 0) return false;
  if (watch_ >= 0 && watch_ != watch) ::inotify_rm_watch(fd, watch_);
  watch_ = watch;
  return true;
}

bool FolderNotice::Read(const Ticket& ticket, bool* changed, bool* lost) {
  pollfd ready{ticket.fd, POLLIN, 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(ticket.fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) *changed = true;
      if (event->wd != ticket.watch) continue;  // a watch replaced since
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) *lost = true;
      // Names starting with '.' are the temp files of a slot being replaced.
      if (event->len > 0 && event->name[0] != '.') *changed = true;
    }
  }
}

}  // namespace varkel::sim
