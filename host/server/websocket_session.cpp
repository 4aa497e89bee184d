// One page per WebSocket: Beast answers the upgrade, then the framing is
// ours (websocket_frames.h), so that the page's text is only ever plain in a
// buffer we wipe. Reading stops while the page has as many calls in flight
// as it may and goes on as they are answered; a page that does not read its
// answers is dropped, and a page's slot is given back however it ends.
// The page's thread writes its answers to the socket itself when nothing
// waits before them, so an answer crosses no thread on its way out.
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <mutex>
#include <vector>

#include "host/server/connection.h"
#include "host/server/socket_calls.h"
#include "host/server/websocket_frames.h"
#include "host/wipe.h"

namespace varkel::host::server {

namespace websocket = beast::websocket;

namespace {

// Beyond this a message is a protocol failure and ends the page; below it,
// past the protocol's limit, it is read, refused and the page goes on.
constexpr size_t kHardMessageLimit = 16 * 1024 * 1024;
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kTypicalMessage = 4 * 1024;
// How often a silent page is pinged; one that stays silent as long again is
// dropped. Checked coarsely: a read only marks that the page was heard.
constexpr auto kIdleCheck = std::chrono::seconds(30);
// How long a closing page may take to answer our close frame.
constexpr auto kCloseWait = std::chrono::seconds(5);

struct Outgoing {
  std::string header;
  std::string payload;
};

// The page's outgoing frames, shared by its thread and the I/O thread. A
// frame with nothing queued before it is written at once, without waiting;
// what does not go out whole waits in the queue, which the I/O thread writes.
class Outlet {
 public:
  enum class Outcome { kSent, kQueued, kStartWriting, kOverLimit };
  Outlet(NativeSocket socket, size_t limit) : socket_(socket), limit_(limit) {}

  // `last`: a close frame, after which nothing more is taken.
  Outcome Offer(Opcode opcode, std::string payload, bool last = false) {
    std::lock_guard lock(mutex_);
    if (!socket_ || sealed_) return Outcome::kSent;
    sealed_ = last;
    Outgoing frame{FrameHeader(opcode, payload.size()), std::move(payload)};
    if (!writing_) {
      const auto sent = SendWithoutWaiting(*socket_, frame.header, frame.payload);
      const size_t whole = frame.header.size() + frame.payload.size();
      // A failed socket is the reading side's to notice.
      if (!sent || *sent == whole) return Outcome::kSent;
      const size_t done = *sent;
      const size_t fromHeader = std::min(done, frame.header.size());
      frame.header.erase(0, fromHeader);
      frame.payload.erase(0, done - fromHeader);
    }
    queuedBytes_ += frame.payload.size();
    queue_.push_back(std::move(frame));
    if (queuedBytes_ > limit_) return Outcome::kOverLimit;
    if (writing_) return Outcome::kQueued;
    writing_ = true;
    return Outcome::kStartWriting;
  }

  // On the I/O thread: the frame to write next, which stays put until
  // Written; null when there is none, and writing has ended.
  const Outgoing* Next() {
    std::lock_guard lock(mutex_);
    if (queue_.empty() || !socket_) {
      writing_ = false;
      return nullptr;
    }
    return &queue_.front();
  }
  void Written() {
    std::lock_guard lock(mutex_);
    queuedBytes_ -= queue_.front().payload.size();
    queue_.pop_front();
  }
  bool Idle() {
    std::lock_guard lock(mutex_);
    return !writing_;
  }
  // Takes no more and forgets the socket before it is closed, so no write
  // from the page's thread can reach a reused descriptor.
  void Close() {
    std::lock_guard lock(mutex_);
    socket_.reset();
    queue_.clear();
    queuedBytes_ = 0;
  }

 private:
  std::mutex mutex_;
  std::optional<NativeSocket> socket_;
  const size_t limit_;
  std::deque<Outgoing> queue_;
  size_t queuedBytes_ = 0;
  bool writing_ = false;
  bool sealed_ = false;
};

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(tcp::socket socket, std::shared_ptr<HostServer::Shared> server)
      : socket_(std::move(socket)),
        slot_(std::move(server)),
        reader_(Server().pages.limits.maxMessageBytes,
                std::max(kHardMessageLimit, 2 * Server().pages.limits.maxMessageBytes)),
        timer_(socket_.get_executor()),
        readBuffer_(kReadChunk) {
    // Room for any call a page makes, so a PIN is never left in a freed buffer.
    reader_.Message().reserve(kTypicalMessage);
  }
  ~WebSocketSession() { EndPage(); }

  void Run(http::request<http::empty_body> request) {
    auto upgrade = std::make_shared<websocket::stream<tcp::socket>>(std::move(socket_));
    upgrade->set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, "varkel-host");
    }));
    upgrade->async_accept(request, [self = shared_from_this(), upgrade](beast::error_code ec) {
      self->socket_ = std::move(upgrade->next_layer());
      if (!ec) self->Accepted();
    });
  }

 private:
  HostServer::Shared& Server() { return slot_.Server(); }

  // From any thread; the session itself is reached on its own executor only.
  static void Offer(Outlet& outlet, const std::weak_ptr<WebSocketSession>& weak,
                    const tcp::socket::executor_type& executor, Opcode opcode, std::string payload,
                    bool last = false) {
    switch (outlet.Offer(opcode, std::move(payload), last)) {
      case Outlet::Outcome::kSent:
      case Outlet::Outcome::kQueued:
        return;
      case Outlet::Outcome::kStartWriting:
        return net::dispatch(executor, [weak] {
          if (auto self = weak.lock()) self->Write();
        });
      case Outlet::Outcome::kOverLimit:
        return net::dispatch(executor, [weak] {
          // Its socket is full: a close frame would not get through either.
          Log("dropped a page that does not read its messages");
          if (auto self = weak.lock()) self->Ended();
        });
    }
  }

  void Accepted() {
    auto& server = Server();
    // The page's thread sends without waiting (SendWithoutWaiting).
    beast::error_code ignored;
    socket_.non_blocking(true, ignored);
    outlet_ = std::make_shared<Outlet>(socket_.native_handle(), server.limits.maxQueuedBytes);
    slot_.OnShutdown([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->GoAway(CloseCode::kGoingAway, "host stopping");
    });
    // A refused page still gets to answer our close frame.
    if (server.stopping) {
      GoAway(CloseCode::kGoingAway, "host stopping");
      return Read();
    }
    if (server.openPages >= server.limits.maxPages) {
      Log("refused a page: " + std::to_string(server.openPages) + " pages are open");
      GoAway(CloseCode::kTryAgainLater, "too many pages");
      return Read();
    }
    const auto executor = socket_.get_executor();
    std::weak_ptr<WebSocketSession> weak = weak_from_this();
    auto send = [outlet = outlet_, weak, executor](std::string message) {
      Offer(*outlet, weak, executor, Opcode::kText, std::move(message));
    };
    session_.emplace(server.pages, std::move(send), [weak, executor] {
      net::post(executor, [weak] {
        if (auto self = weak.lock()) self->ResumeReading();
      });
    });
    if (!session_->Open()) {
      // After the error that says why, which is on its way to the outbox.
      net::post(executor, [self = shared_from_this()] {
        self->GoAway(CloseCode::kInternalError, "no control");
        self->Read();
      });
      return;
    }
    pageOpen_ = true;
    ++server.openPages;
    Log("page opened; " + std::to_string(server.openPages) + " open");
    WatchIdle();
    Read();
  }

  void Read() {
    socket_.async_read_some(net::buffer(readBuffer_),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              if (ec) return self->Ended();
                              self->heard_ = true;
                              self->unread_ = {0, n};
                              self->TakeFrames();
                            });
  }

  // Handles what was read; reads on unless the page is at its call limit.
  void TakeFrames() {
    auto& [from, to] = unread_;
    while (from < to && !ended_) {
      size_t used = 0;
      const auto event = reader_.Feed(readBuffer_.data() + from, to - from, &used);
      from += used;
      switch (event) {
        case FrameReader::Event::kNeedMore:
          break;
        case FrameReader::Event::kMessage:
          if (!closing_ && TakeMessage()) {
            // Held while no read is pending, until answers make room.
            paused_ = shared_from_this();
            return;
          }
          break;
        case FrameReader::Event::kPing:
          Queue(Opcode::kPong, std::string(reader_.ControlPayload()));
          break;
        case FrameReader::Event::kClose:
          return PageClosed();
        case FrameReader::Event::kFailed:
          GoAway(reader_.Failure(), "not WebSocket framing");
          endWhenSent_ = true;
          return;
      }
    }
    if (!ended_) Read();
  }

  // True when reading is to wait.
  bool TakeMessage() {
    std::string& message = reader_.Message();
    const size_t limit = Server().pages.limits.maxMessageBytes;
    if (reader_.Oversized()) {
      session_->Refuse("message longer than " + std::to_string(limit) + " bytes", message);
    } else if (!reader_.Text()) {
      session_->Refuse("binary message: the protocol is JSON text");
    } else {
      session_->Receive(message);
    }
    WipeAndShrink(message, kTypicalMessage);
    return session_->AtCallLimit();
  }

  void ResumeReading() {
    if (!paused_ || ended_ || session_->AtCallLimit()) return;
    auto self = std::move(paused_);
    TakeFrames();
  }

  void Queue(Opcode opcode, std::string payload, bool last = false) {
    if (ended_) return;
    Offer(*outlet_, weak_from_this(), socket_.get_executor(), opcode, std::move(payload), last);
  }

  void Write() {
    const Outgoing* next = ended_ ? nullptr : outlet_->Next();
    if (!next) {
      if (endWhenSent_ && !ended_) Ended();
      return;
    }
    const std::array<net::const_buffer, 2> frame{net::buffer(next->header),
                                                 net::buffer(next->payload)};
    net::async_write(socket_, frame, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec || self->ended_) return self->Ended();
      self->outlet_->Written();
      self->Write();
    });
  }

  // Ends the page with a close frame after what is queued; the page's own
  // close frame, or the wait running out, ends the connection.
  void GoAway(CloseCode code, std::string_view reason) {
    if (closing_ || ended_) return;
    closing_ = true;
    Queue(Opcode::kClose, ClosePayload(code, reason), true);
    closeQueued_ = true;
    timer_.expires_after(kCloseWait);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->Ended();
    });
    // Read on for the page's answer, past its call limit.
    if (auto self = std::move(paused_)) TakeFrames();
  }

  // The page sent its close frame: ours answers it (with its code), then
  // the connection ends.
  void PageClosed() {
    endWhenSent_ = true;
    if (!closeQueued_) {
      closing_ = true;
      const auto payload = reader_.ControlPayload();
      Queue(Opcode::kClose, std::string(payload.substr(0, std::min<size_t>(payload.size(), 2))),
            true);
      closeQueued_ = true;
    }
    if (outlet_->Idle()) Ended();
  }

  // A silent page is pinged once, then dropped; a page paused at its call
  // limit is not read, so it is not judged.
  void WatchIdle() {
    timer_.expires_after(kIdleCheck);
    timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->closing_ || self->ended_) return;
      if (self->heard_ || self->paused_) {
        self->heard_ = false;
        self->pinged_ = false;
      } else if (self->pinged_) {
        Log("dropped a page that stopped answering");
        return self->Ended();
      } else {
        self->pinged_ = true;
        self->Queue(Opcode::kPing, {});
      }
      self->WatchIdle();
    });
  }

  // The connection is over, whichever way it ended.
  void Ended() {
    if (ended_) return;
    ended_ = true;
    if (session_) session_->Close(PageSession::Pending::kDrop);
    EndPage();
    beast::error_code ignored;
    timer_.cancel();
    if (outlet_) outlet_->Close();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    paused_.reset();
  }

  void EndPage() {
    if (!pageOpen_) return;
    pageOpen_ = false;
    --Server().openPages;
    Log("page closed; " + std::to_string(Server().openPages) + " open");
  }

  tcp::socket socket_;
  ConnectionSlot slot_;
  FrameReader reader_;
  net::steady_timer timer_;
  std::vector<char> readBuffer_;  // masked bytes only
  std::pair<size_t, size_t> unread_{0, 0};
  std::shared_ptr<WebSocketSession> paused_;
  bool heard_ = false;
  bool pinged_ = false;
  bool closing_ = false;
  bool closeQueued_ = false;
  bool endWhenSent_ = false;
  bool ended_ = false;
  bool pageOpen_ = false;
  std::shared_ptr<Outlet> outlet_;
  std::optional<PageSession> session_;
};

}  // namespace

void ServeWebSocket(tcp::socket socket, std::shared_ptr<HostServer::Shared> server,
                    http::request<http::empty_body> upgrade) {
  std::make_shared<WebSocketSession>(std::move(socket), std::move(server))->Run(std::move(upgrade));
}

}  // namespace varkel::host::server
