// Message boxes of the module, shown to pages instead of the terminal. A box
// raised on a page's apartment thread goes to that page; one raised
// elsewhere (the module binding its device library at load) concerns every
// page, so it is kept and shown to each page that opens later as well.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com.h"

namespace varkel::host {

struct Notice {
  std::string caption;
  std::string text;
  UINT type = 0;
};

using NoticeSink = std::function<void(const Notice&)>;

class NoticeBoard {
 public:
  // Installs itself as the process's message-box sink; the one before is put
  // back on destruction.
  NoticeBoard();
  ~NoticeBoard();
  NoticeBoard(const NoticeBoard&) = delete;
  NoticeBoard& operator=(const NoticeBoard&) = delete;

  // A page that wants the boards' notices: it gets the ones kept so far at
  // once. Returns a ticket for Unsubscribe.
  int Subscribe(NoticeSink sink);
  void Unsubscribe(int ticket);

  // Routes boxes raised on the calling thread to this sink alone (a page's
  // apartment thread); an empty sink ends that.
  static void RouteThreadTo(NoticeSink sink);

 private:
  void Show(Notice notice);

  // Host-wide notices kept for pages that open later; the oldest go first.
  static constexpr size_t kKept = 16;
  std::mutex mutex_;
  std::vector<Notice> kept_;
  std::vector<std::pair<int, NoticeSink>> sinks_;
  int nextTicket_ = 1;
};

}  // namespace varkel::host
