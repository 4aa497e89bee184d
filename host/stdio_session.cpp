#include "host/stdio_session.h"

#include <chrono>
#include <condition_variable>
#include <istream>
#include <mutex>
#include <ostream>
#include <streambuf>

#include "host/page/page.h"
#include "host/wipe.h"

namespace varkel::host {

namespace {

// Reads one line of at most `limit` bytes into *line; of a longer line the
// first `limit` bytes are kept (*oversized). False at the end of the input.
bool ReadLine(std::streambuf& in, size_t limit, std::string* line, bool* oversized) {
  line->clear();
  *oversized = false;
  for (;;) {
    const int c = in.sbumpc();
    if (c == std::char_traits<char>::eof()) return !line->empty() || *oversized;
    if (c == '\n') break;
    if (line->size() < limit) {
      Reserve(*line, 1);
      line->push_back(static_cast<char>(c));
    } else {
      *oversized = true;
    }
  }
  if (!*oversized && !line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

}  // namespace

int ServeMessages(PageHost& host, const ReadMessage& read, WriteMessage write) {
  // Held by the page's thread as well, which may still answer after we return.
  struct Streams {
    explicit Streams(WriteMessage w) : write(std::move(w)) {}
    WriteMessage write;
    std::mutex outLock;
    std::mutex slotLock;
    std::condition_variable slotFreed;
  };
  auto streams = std::make_shared<Streams>(std::move(write));
  PageSession session(
      host,
      [streams](std::string message) {
        std::lock_guard lock(streams->outLock);
        streams->write(message);
      },
      [streams] {
        std::lock_guard lock(streams->slotLock);
        streams->slotFreed.notify_all();
      });
  if (!session.Open()) return 1;
  std::string message;
  message.reserve(kTypicalMessage);
  bool oversized = false;
  while (read(host.limits.maxMessageBytes, &message, &oversized)) {
    if (oversized) {
      session.Refuse(
          "message longer than " + std::to_string(host.limits.maxMessageBytes) + " bytes", message);
      WipeAndShrink(message, kTypicalMessage);
      continue;
    }
    if (message.find_first_not_of(" \t") == std::string::npos) continue;
    {
      // Reading waits while the page has as many calls in flight as it may.
      std::unique_lock lock(streams->slotLock);
      streams->slotFreed.wait(lock, [&] { return !session.AtCallLimit(); });
    }
    session.Receive(message);
    WipeAndShrink(message, kTypicalMessage);
  }
  session.Close(PageSession::Pending::kRun);
  // The page's thread answers what is queued, then ends.
  Page::WaitUntilNoneRunning(std::chrono::minutes(2));
  return 0;
}

int ServeStdio(PageHost& host, std::istream& in, std::ostream& out) {
  return ServeMessages(
      host,
      [&in](size_t limit, std::string* line, bool* oversized) {
        return ReadLine(*in.rdbuf(), limit, line, oversized);
      },
      [&out](const std::string& message) {
        out << message << '\n';
        out.flush();
      });
}

}  // namespace varkel::host
