#include "host/stdio_session.h"

#include <chrono>
#include <future>
#include <mutex>

#include "host/page/page.h"
#include "host/wipe.h"

namespace varkel::host {

namespace {

// The page's input as its thread reads it: messages cut from each piece go
// to the session as they come, and reading pauses while the page has as many
// calls in flight as it may.
class StreamPage {
 public:
  StreamPage(std::unique_ptr<MessageFraming> framing, size_t limit)
      : framing_(std::move(framing)), limit_(limit) {}

  // The rest is on the page's thread.
  void Start(PageSession& session, StreamHandle in) {
    session_ = &session;
    reader_ = InputReader::Start(in, [this](std::string_view piece) { return Take(piece); });
    if (!reader_) End();
  }

  // After each call has been answered.
  void CallFinished() {
    if (!paused_ || ended_ || session_->AtCallLimit()) return;
    paused_ = false;
    reader_->Resume();
  }

  // Once the input is over and no longer read.
  std::future<void> Over() { return over_.get_future(); }

 private:
  size_t Take(std::string_view piece) {
    if (piece.empty()) {
      if (framing_->Finish()) Handle();
      End();
      return 0;
    }
    size_t used = 0;
    while (used < piece.size()) {
      size_t n = 0;
      const auto event = framing_->Feed(piece.data() + used, piece.size() - used, &n);
      used += n;
      if (event == MessageFraming::Event::kFailed) {
        End();
        return piece.size();
      }
      if (event == MessageFraming::Event::kMessage) {
        Handle();
        if (session_->AtCallLimit()) {
          paused_ = true;
          reader_->Pause();
          break;
        }
      }
    }
    return used;
  }

  void Handle() {
    std::string& message = framing_->Message();
    if (framing_->Oversized()) {
      session_->Refuse("message longer than " + std::to_string(limit_) + " bytes", message);
    } else if (message.find_first_not_of(" \t") != std::string::npos) {
      session_->Receive(message);
    }
    WipeAndShrink(message, kTypicalMessage);
  }

  // The reader goes after the piece at hand, behind the calls it queued.
  void End() {
    if (std::exchange(ended_, true)) return;
    if (reader_) reader_->Pause();
    const bool queued = session_->RunOnPage([this] {
      reader_.reset();
      over_.set_value();
    });
    if (!queued) {
      reader_.reset();
      over_.set_value();
    }
  }

  std::unique_ptr<MessageFraming> framing_;
  const size_t limit_;
  PageSession* session_ = nullptr;
  std::unique_ptr<InputReader> reader_;
  bool paused_ = false;
  bool ended_ = false;
  std::promise<void> over_;
};

}  // namespace

int ServeMessages(PageHost& host, StreamHandle in, std::unique_ptr<MessageFraming> framing,
                  WriteMessage write) {
  // Held by the page's thread as well, which may still answer after we return.
  struct Output {
    explicit Output(WriteMessage w) : write(std::move(w)) {}
    WriteMessage write;
    std::mutex lock;
  };
  auto output = std::make_shared<Output>(std::move(write));
  auto input = std::make_shared<StreamPage>(std::move(framing), host.limits.maxMessageBytes);
  PageSession session(
      host,
      [output](std::string message) {
        std::lock_guard lock(output->lock);
        output->write(message);
      },
      [input] { input->CallFinished(); });
  if (!session.Open()) return 1;
  auto over = input->Over();
  if (session.RunOnPage([input, &session, in] { input->Start(session, in); })) over.wait();
  session.Close(PageSession::Pending::kRun);
  // The page's thread answers what is queued, then ends.
  Page::WaitUntilNoneRunning(std::chrono::minutes(2));
  return 0;
}

int ServeStdio(PageHost& host, StreamHandle in, StreamHandle out) {
  return ServeMessages(host, in, std::make_unique<LineFraming>(host.limits.maxMessageBytes),
                       [out](std::string_view message) { WriteAll(out, message, "\n"); });
}

}  // namespace varkel::host
