// One page per WebSocket: Beast answers the upgrade, then the framing is
// ours (websocket_frames.h), so that the page's text is only ever plain in a
// buffer we wipe. Once a page is open its socket is served on the page's own
// apartment thread, which waits on the socket beside its queue: it reads the
// frames, runs the calls in order and writes the answers, so a call crosses
// no thread. The I/O thread accepts and upgrades, keeps the page's timers,
// and serves the connections that do not become pages until they close.
// Reading stops while the page has as many calls in flight as it may and
// goes on as they are answered; a page that does not read its answers is
// dropped, and a page's slot is given back however it ends.
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <mutex>

#include "host/server/connection.h"
#include "host/server/socket_calls.h"
#include "host/server/websocket_frames.h"
#include "host/wipe.h"
#include "platform/apartment.h"

namespace varkel::host::server {

namespace websocket = beast::websocket;

namespace {

// Beyond this a message is a protocol failure and ends the page; below it,
// past the protocol's limit, it is read, refused and the page goes on.
constexpr size_t kHardMessageLimit = 16 * 1024 * 1024;
constexpr size_t kReadChunk = 64 * 1024;

constexpr unsigned kReadable = Apartment::kReadable;
constexpr unsigned kWritable = Apartment::kWritable;
constexpr unsigned kBroken = Apartment::kBroken;

struct Outgoing {
  std::string header;
  std::string payload;
  size_t sent = 0;  // of header and payload together
};

// The page's outgoing frames, offered from any thread. A frame with nothing
// queued before it is written at once, without waiting; what does not go out
// whole waits in the queue, which the connection's thread writes as the
// socket takes more.
class Outlet {
 public:
  enum class Outcome { kSent, kQueued, kStartWriting, kOverLimit };
  enum class Flushed { kAll, kSocketFull, kFailed };
  Outlet(NativeSocket socket, size_t limit) : socket_(socket), limit_(limit) {}

  // `last`: a close frame, after which nothing more is taken.
  Outcome Offer(Opcode opcode, std::string payload, bool last = false) {
    std::lock_guard lock(mutex_);
    if (!socket_ || sealed_) return Outcome::kSent;
    sealed_ = last;
    Outgoing frame{FrameHeader(opcode, payload.size()), std::move(payload)};
    // Only the latest ping is owed a pong: a pong not yet begun takes the
    // new payload, so a page that pings and never reads grows nothing.
    if (opcode == Opcode::kPong && unsentPong_ && unsentPong_->sent == 0) {
      queuedBytes_ -= Size(*unsentPong_);
      *unsentPong_ = std::move(frame);
      queuedBytes_ += Size(*unsentPong_);
      return Outcome::kQueued;  // behind what is being written
    }
    if (!writing_) {
      // A failed socket is the reading side's to notice.
      if (!Send(frame) || Done(frame)) return Outcome::kSent;
    }
    // Headers count too: an empty frame is not free.
    queuedBytes_ += Size(frame);
    queue_.push_back(std::move(frame));
    if (opcode == Opcode::kPong) unsentPong_ = &queue_.back();
    if (queuedBytes_ > limit_) return Outcome::kOverLimit;
    if (writing_) return Outcome::kQueued;
    writing_ = true;
    return Outcome::kStartWriting;
  }

  // On the connection's thread: writes what is queued until the socket is
  // full. kAll once it is all out, which ends the writing.
  Flushed Flush() {
    std::lock_guard lock(mutex_);
    while (socket_ && !queue_.empty()) {
      Outgoing& frame = queue_.front();
      if (!Send(frame)) return Flushed::kFailed;
      if (!Done(frame)) return Flushed::kSocketFull;
      queuedBytes_ -= Size(frame);
      if (unsentPong_ == &frame) unsentPong_ = nullptr;
      queue_.pop_front();
    }
    writing_ = false;
    return Flushed::kAll;
  }
  bool Idle() {
    std::lock_guard lock(mutex_);
    return !writing_;
  }
  // Takes no more and forgets the socket before it is closed, so no write
  // from another thread can reach a reused descriptor.
  void Close() {
    std::lock_guard lock(mutex_);
    socket_.reset();
    queue_.clear();
    unsentPong_ = nullptr;
    queuedBytes_ = 0;
  }

 private:
  static size_t Size(const Outgoing& frame) { return frame.header.size() + frame.payload.size(); }
  static bool Done(const Outgoing& frame) { return frame.sent == Size(frame); }
  // Writes what the socket takes of the frame without waiting; false when
  // the socket has failed.
  bool Send(Outgoing& frame) {
    const size_t fromHeader = std::min(frame.sent, frame.header.size());
    const auto sent =
        SendWithoutWaiting(*socket_, std::string_view(frame.header).substr(fromHeader),
                           std::string_view(frame.payload).substr(frame.sent - fromHeader));
    if (!sent) return false;
    frame.sent += *sent;
    return true;
  }

  std::mutex mutex_;
  std::optional<NativeSocket> socket_;
  const size_t limit_;
  std::deque<Outgoing> queue_;
  Outgoing* unsentPong_ = nullptr;  // in queue_, which keeps it in place
  size_t queuedBytes_ = 0;
  bool writing_ = false;
  bool sealed_ = false;
};

// A connection after its upgrade. Its frames, flags and outlet belong to the
// thread that serves it: the I/O thread until the page's thread takes it
// over. Its timers and onPage_ are the I/O thread's.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  // `early`: frame bytes that came with the upgrade request.
  WebSocketSession(tcp::socket socket, std::shared_ptr<HostServer::Shared> server,
                   std::string_view early)
      : socket_(std::move(socket)),
        slot_(std::move(server)),
        reader_(Server().pages.limits.maxMessageBytes,
                std::max(kHardMessageLimit, 2 * Server().pages.limits.maxMessageBytes)),
        idleTimer_(socket_.get_executor()),
        closeTimer_(socket_.get_executor()),
        // Not filled in: only what reads reach becomes resident.
        readBuffer_(std::make_unique_for_overwrite<char[]>(std::max(kReadChunk, early.size()))),
        unread_(0, early.size()) {
    std::copy(early.begin(), early.end(), readBuffer_.get());
    // Room for any call a page makes, so a PIN is never left in a freed buffer.
    reader_.Message().reserve(kTypicalMessage);
  }
  ~WebSocketSession() {
    EndPage();
    if (outlet_) outlet_->Close();
    if (released_) CloseSocket(*released_);
  }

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
  using Task = std::function<void(WebSocketSession&)>;
  HostServer::Shared& Server() { return slot_.Server(); }

  // From any thread: runs `task` on the thread that serves the connection,
  // after what was routed there before; dropped once the connection is gone.
  static void OnItsThread(const std::weak_ptr<WebSocketSession>& weak, net::io_context& io,
                          Task task) {
    net::post(io, [weak, task = std::move(task)] {
      auto self = weak.lock();
      if (!self) return;
      if (!self->onPage_) return task(*self);
      self->session_->RunOnPage([weak, task] {
        if (auto alive = weak.lock()) task(*alive);
      });
    });
  }
  void OnItsThread(Task task) { OnItsThread(weak_from_this(), Server().io, std::move(task)); }

  // What becomes of a frame offered from any thread.
  static void Offered(Outlet::Outcome outcome, const std::weak_ptr<WebSocketSession>& weak,
                      net::io_context& io) {
    switch (outcome) {
      case Outlet::Outcome::kSent:
      case Outlet::Outcome::kQueued:
        return;
      case Outlet::Outcome::kStartWriting:
        return OnItsThread(weak, io, [](WebSocketSession& it) { it.StartWriting(); });
      case Outlet::Outcome::kOverLimit:
        return OnItsThread(weak, io, [](WebSocketSession& it) { it.DropUnread(); });
    }
  }

  // On the I/O thread.
  void Accepted() {
    auto& server = Server();
    // Sent to and read without waiting (socket_calls.h).
    beast::error_code ignored;
    socket_.non_blocking(true, ignored);
    outlet_ = std::make_shared<Outlet>(socket_.native_handle(), server.limits.maxQueuedBytes);
    slot_.OnShutdown([weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        self->OnItsThread(
            [](WebSocketSession& it) { it.GoAway(CloseCode::kGoingAway, "host stopping"); });
      }
    });
    // Until it is a page, on this thread; a refused page has its close frame.
    slot_.Waiting([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->Ended();
    });
    // A refused page still gets to answer our close frame.
    if (server.stopping) {
      GoAway(CloseCode::kGoingAway, "host stopping");
      return Listen();
    }
    if (server.openPages >= server.limits.maxPages) {
      Log("refused a page: " + std::to_string(server.openPages) + " pages are open");
      GoAway(CloseCode::kTryAgainLater, "too many pages");
      return Listen();
    }
    std::weak_ptr<WebSocketSession> weak = weak_from_this();
    auto send = [outlet = outlet_, weak, &io = server.io](std::string message) {
      Offered(outlet->Offer(Opcode::kText, std::move(message)), weak, io);
    };
    // Calls finish on the page's thread, which serves the socket by then.
    session_.emplace(server.pages, std::move(send), [weak] {
      if (auto self = weak.lock()) self->ResumeReading();
    });
    if (!session_->Open()) {
      // After the error that says why, which is on its way to the outbox.
      net::post(server.io, [self = shared_from_this()] {
        self->GoAway(CloseCode::kInternalError, "no control");
        self->Listen();
      });
      return;
    }
    pageOpen_ = true;
    slot_.BecamePage();
    ++server.openPages;
    Log("page opened; " + std::to_string(server.openPages) + " open");
    WatchIdle();
    // Out of the I/O thread's wait, which would wake it for every call.
    beast::error_code ec;
    const NativeSocket released = TakeFromAsio(socket_, ec);
    if (ec) return Ended();
    released_ = released;
    onPage_ = true;
    if (!session_->RunOnPage([self = shared_from_this()] { self->TakenOver(); })) Ended();
  }

  // On the page's thread: it serves the socket from now on.
  void TakenOver() {
    Apartment* apartment = Apartment::Current();
    if (!apartment ||
        !apartment->WatchSocket(
            *released_, [self = shared_from_this()](unsigned events) { self->Ready(events); })) {
      Log("dropped a page: its thread cannot wait on the socket");
      return Ended();
    }
    apartment_ = apartment;
    apartment_->WantSocket(wanted_);
    if (unread_.first < unread_.second) ReadSocket();
  }

  NativeSocket Socket() { return released_ ? *released_ : socket_.native_handle(); }

  // Reads on: what came with the upgrade first, then the socket.
  void Listen() {
    Want(kReadable);
    if (unread_.first < unread_.second) ReadSocket();
  }

  // What the socket is waited for, on the thread that serves it.
  void Want(unsigned events) {
    wanted_ = events;
    if (stage_ == Stage::kEnded) return;
    if (apartment_) return apartment_->WantSocket(events);
    if (events & kReadable) Arm(kReadable, tcp::socket::wait_read, readArmed_);
    if (events & kWritable) Arm(kWritable, tcp::socket::wait_write, writeArmed_);
  }
  // On the I/O thread: one wait, unless one is pending.
  void Arm(unsigned event, tcp::socket::wait_type wait, bool& armed) {
    if (std::exchange(armed, true)) return;
    socket_.async_wait(wait, [self = shared_from_this(), event, &armed](beast::error_code ec) {
      armed = false;
      if (!ec && self->stage_ != Stage::kEnded) self->Ready(event);
    });
  }

  void Ready(unsigned events) {
    if (events & kWritable) Flush();
    if (events & (kReadable | kBroken)) ReadSocket();
    // A broken socket has no one to answer, even when reading waits.
    if ((events & kBroken) && stage_ != Stage::kEnded) return Ended();
    // The I/O thread's waits are one-shot.
    if (!apartment_) Want(wanted_);
  }

  // Reads and handles frames until the socket has no more or reading waits.
  void ReadSocket() {
    auto& [from, to] = unread_;
    while (stage_ != Stage::kEnded && (wanted_ & kReadable)) {
      if (from < to) {
        TakeFrames();
        continue;
      }
      const auto n = ReceiveWithoutWaiting(Socket(), readBuffer_.get(), kReadChunk);
      if (!n) return Ended();
      if (*n == 0) return;
      unread_ = {0, *n};
      TakeFrames();
      // Most likely all there was; the wait tells if not.
      if (*n < kReadChunk) return;
    }
  }

  // Handles what was read, until it is used up or reading is to wait.
  void TakeFrames() {
    auto& [from, to] = unread_;
    while (from < to && stage_ != Stage::kEnded && (wanted_ & kReadable)) {
      size_t used = 0;
      const auto event = reader_.Feed(readBuffer_.get() + from, to - from, &used);
      from += used;
      // Heard is a whole frame (a pong too), not a byte now and then.
      if (!reader_.InFrame()) liveness_ = Liveness::kHeard;
      switch (event) {
        case FrameReader::Event::kNeedMore:
          break;
        case FrameReader::Event::kMessage:
          if (stage_ == Stage::kOpen && TakeMessage()) {
            // Until answers make room.
            paused_ = true;
            Want(wanted_ & ~kReadable);
          }
          break;
        case FrameReader::Event::kPing:
          Queue(Opcode::kPong, std::string(reader_.ControlPayload()));
          break;
        case FrameReader::Event::kClose:
          return PageClosed();
        case FrameReader::Event::kFailed:
          // The server ends the connection once its close frame is out
          // (RFC 6455 7.1.1), not waiting for the page's answer.
          GoAway(reader_.Failure(), reader_.FailureReason());
          if (stage_ != Stage::kEnded) stage_ = Stage::kEndWhenSent;
          paused_ = false;
          Want(wanted_ & ~kReadable);
          if (outlet_->Idle()) Ended();
          return;
      }
    }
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
    if (!paused_ || stage_ == Stage::kEnded || session_->AtCallLimit()) return;
    paused_ = false;
    Want(wanted_ | kReadable);
    ReadSocket();
  }

  // On the connection's thread.
  void Queue(Opcode opcode, std::string payload, bool last = false) {
    if (stage_ == Stage::kEnded) return;
    switch (outlet_->Offer(opcode, std::move(payload), last)) {
      case Outlet::Outcome::kSent:
      case Outlet::Outcome::kQueued:
        return;
      case Outlet::Outcome::kStartWriting:
        return StartWriting();
      case Outlet::Outcome::kOverLimit:
        return DropUnread();
    }
  }

  void StartWriting() {
    if (stage_ != Stage::kEnded) Want(wanted_ | kWritable);
  }

  void Flush() {
    switch (outlet_->Flush()) {
      case Outlet::Flushed::kSocketFull:
        return;
      case Outlet::Flushed::kFailed:
        return Ended();
      case Outlet::Flushed::kAll:
        Want(wanted_ & ~kWritable);
        if (stage_ == Stage::kEndWhenSent) Ended();
        return;
    }
  }

  void DropUnread() {
    // Its socket is full: a close frame would not get through either.
    Log("dropped a page that does not read its messages");
    Ended();
  }

  // Ends the page with a close frame after what is queued; the page's own
  // close frame, or the wait running out, ends the connection.
  void GoAway(CloseCode code, std::string_view reason) {
    if (stage_ != Stage::kOpen) return;
    stage_ = Stage::kClosing;
    Queue(Opcode::kClose, ClosePayload(code, reason), true);
    net::post(Server().io, [self = shared_from_this()] {
      if (self->timersOff_) return;
      self->closeTimer_.expires_after(self->Server().limits.closeWait);
      self->closeTimer_.async_wait([weak = self->weak_from_this()](beast::error_code ec) {
        if (auto alive = weak.lock(); alive && !ec) {
          alive->OnItsThread([](WebSocketSession& it) { it.Ended(); });
        }
      });
    });
    // Read on for the page's answer, past its call limit.
    if (std::exchange(paused_, false)) {
      Want(wanted_ | kReadable);
      ReadSocket();
    }
  }

  // The page sent its close frame: ours answers it (with its code), then
  // the connection ends.
  void PageClosed() {
    const bool answered = stage_ != Stage::kOpen;
    stage_ = Stage::kEndWhenSent;
    paused_ = false;
    Want(wanted_ & ~kReadable);
    if (!answered) {
      const auto payload = reader_.ControlPayload();
      Queue(Opcode::kClose, std::string(payload.substr(0, std::min<size_t>(payload.size(), 2))),
            true);
    }
    if (outlet_->Idle()) Ended();
  }

  // On the I/O thread. A page that sent no whole frame since the last look
  // is pinged once, then dropped; a page paused at its call limit is not
  // read, so it is not judged. Checked coarsely: a frame only marks that the
  // page was heard.
  void WatchIdle() {
    if (timersOff_) return;
    idleTimer_.expires_after(Server().limits.idleCheck);
    idleTimer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      auto self = weak.lock();
      if (ec || !self) return;
      self->OnItsThread([](WebSocketSession& it) { it.CheckIdle(); });
      self->WatchIdle();
    });
  }

  void CheckIdle() {
    if (stage_ != Stage::kOpen) return;
    if (liveness_ == Liveness::kHeard || paused_) {
      liveness_ = Liveness::kSilent;
    } else if (liveness_ == Liveness::kPinged) {
      Log("dropped a page that stopped answering");
      Ended();
    } else {
      liveness_ = Liveness::kPinged;
      Queue(Opcode::kPing, {});
    }
  }

  // The connection is over, whichever way it ended; on its thread.
  void Ended() {
    if (stage_ == Stage::kEnded) return;
    stage_ = Stage::kEnded;
    if (session_) session_->Close(PageSession::Pending::kDrop);
    EndPage();
    if (outlet_) outlet_->Close();
    if (apartment_) apartment_->UnwatchSocket();
    if (released_) {
      CloseSocket(*std::exchange(released_, std::nullopt));
    } else {
      beast::error_code ignored;
      socket_.shutdown(tcp::socket::shutdown_both, ignored);
      socket_.close(ignored);
    }
    net::post(Server().io, [self = shared_from_this()] {
      self->timersOff_ = true;
      self->idleTimer_.cancel();
      self->closeTimer_.cancel();
    });
  }

  // From any thread.
  void EndPage() {
    if (!std::exchange(pageOpen_, false)) return;
    net::dispatch(Server().io, [server = slot_.Shared()] {
      --server->openPages;
      Log("page closed; " + std::to_string(server->openPages) + " open");
    });
  }

  tcp::socket socket_;
  std::optional<NativeSocket> released_;  // the socket, once the page's thread serves it
  ConnectionSlot slot_;
  FrameReader reader_;
  net::steady_timer idleTimer_;
  net::steady_timer closeTimer_;
  std::unique_ptr<char[]> readBuffer_;  // masked bytes only
  std::pair<size_t, size_t> unread_{0, 0};
  // The I/O thread's: the page's thread serves the connection; its timers
  // are no longer armed.
  bool onPage_ = false;
  bool timersOff_ = false;
  Apartment* apartment_ = nullptr;  // the page's, once it serves the socket
  unsigned wanted_ = kReadable;
  bool readArmed_ = false;
  bool writeArmed_ = false;
  bool paused_ = false;
  // Since the last idle check.
  enum class Liveness { kSilent, kHeard, kPinged };
  Liveness liveness_ = Liveness::kSilent;
  // The closing handshake, in order: kClosing once our close frame is queued
  // (reading on for the page's), kEndWhenSent once the connection is to end
  // as soon as what is queued is out, then kEnded.
  enum class Stage { kOpen, kClosing, kEndWhenSent, kEnded };
  Stage stage_ = Stage::kOpen;
  bool pageOpen_ = false;
  std::shared_ptr<Outlet> outlet_;
  std::optional<PageSession> session_;
};

}  // namespace

void ServeWebSocket(tcp::socket socket, std::shared_ptr<HostServer::Shared> server,
                    http::request<http::empty_body> upgrade, std::string_view early) {
  std::make_shared<WebSocketSession>(std::move(socket), std::move(server), early)
      ->Run(std::move(upgrade));
}

}  // namespace varkel::host::server
