/*
 * Passes a message box to the sink of the thread that raised it if that thread has one, else keeps
 * it and passes it to the subscribed sinks.
 */
#include "host/page/notices.h"

#include "host/variant_json.h"
#include "platform/message_box.h"

namespace varkel::host {

namespace {

thread_local NoticeSink t_threadSink;

}  // namespace

NoticeBoard::NoticeBoard() {
  SetMessageBoxSink([this](OleStringView text, OleStringView caption, UINT type) {
    Show({ToUtf8(caption), ToUtf8(text), type});
  });
}

NoticeBoard::~NoticeBoard() {
  SetMessageBoxSink({});
}

void NoticeBoard::RouteThreadTo(NoticeSink sink) {
  t_threadSink = std::move(sink);
}

int NoticeBoard::Subscribe(NoticeSink sink) {
  std::vector<Notice> kept;
  int ticket;
  {
    std::lock_guard lock(mutex_);
    ticket = nextTicket_++;
    sinks_.emplace_back(ticket, sink);
    kept = kept_;
  }
  // Called without the lock, so a sink may itself use the board.
  for (const auto& notice : kept) sink(notice);
  return ticket;
}

void NoticeBoard::Unsubscribe(int ticket) {
  std::lock_guard lock(mutex_);
  std::erase_if(sinks_, [ticket](const auto& entry) { return entry.first == ticket; });
}

void NoticeBoard::Show(Notice notice) {
  if (t_threadSink) {
    t_threadSink(notice);
    return;
  }
  // Copied so that the sinks run unlocked; one may therefore still be called just after its
  // Unsubscribe.
  std::vector<NoticeSink> sinks;
  {
    std::lock_guard lock(mutex_);
    // With 16 kept, the oldest makes room for the seventeenth.
    if (kept_.size() == kKept) kept_.erase(kept_.begin());
    kept_.push_back(notice);
    for (const auto& entry : sinks_) sinks.push_back(entry.second);
  }
  for (const auto& sink : sinks) sink(notice);
}

}  // namespace varkel::host
