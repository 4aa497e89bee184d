// One page per WebSocket: its session, its outbox, and the reads that stop
// while the page has as many calls in flight as it may.
#include <openssl/crypto.h>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>

#include "host/server/connection.h"
#include "host/wipe.h"

namespace varkel::host::server {

namespace websocket = beast::websocket;

namespace {

// Beyond this a WebSocket message is a protocol failure and ends the page;
// below it, up to the protocol's limit, it is read and answered.
constexpr size_t kHardMessageLimit = 16 * 1024 * 1024;
constexpr size_t kReadChunk = 16 * 1024;
constexpr size_t kTypicalMessage = 4 * 1024;

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(tcp::socket socket, std::shared_ptr<HostServer::Shared> server)
      : ws_(std::move(socket)), slot_(std::move(server)) {
    // Room for any call a page makes, so a PIN is never left in a freed buffer.
    message_.reserve(kTypicalMessage);
  }
  ~WebSocketSession() { Wipe(message_); }

  void Run(http::request<http::empty_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, "varkel-host");
    }));
    ws_.read_message_max(kHardMessageLimit);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->Accepted();
    });
  }

  // From any thread.
  void Send(std::string message) {
    net::post(ws_.get_executor(), [self = shared_from_this(), message = std::move(message)] {
      self->Queue(std::move(message));
    });
  }

  // On the io thread: ends the page with a close frame.
  void GoAway(websocket::close_code code, std::string_view reason) {
    if (closing_) return;
    closing_ = true;
    ws_.async_close(websocket::close_reason(code, reason),
                    [self = shared_from_this()](beast::error_code) { self->Ended(); });
  }

 private:
  HostServer::Shared& Server() { return slot_.Server(); }

  void Accepted() {
    auto& server = Server();
    slot_.OnShutdown([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->GoAway(websocket::close_code::going_away, "host stopping");
    });
    if (server.stopping) return GoAway(websocket::close_code::going_away, "host stopping");
    if (server.openPages >= server.limits.maxPages) {
      Log("refused a page: " + std::to_string(server.openPages) + " pages are open");
      return GoAway(websocket::close_code::try_again_later, "too many pages");
    }
    std::weak_ptr<WebSocketSession> weak = weak_from_this();
    session_.emplace(
        server.pages,
        [weak](std::string message) {
          if (auto self = weak.lock()) self->Send(std::move(message));
        },
        [weak] {
          if (auto self = weak.lock()) {
            net::post(self->ws_.get_executor(), [self] { self->ResumeReading(); });
          }
        });
    if (!session_->Open()) {
      // After the error that says why, which is on its way to the outbox.
      net::post(ws_.get_executor(), [self = shared_from_this()] {
        self->GoAway(websocket::close_code::internal_error, "no control");
      });
      return;
    }
    pageOpen_ = true;
    ++server.openPages;
    Log("page opened; " + std::to_string(server.openPages) + " open");
    Read();
  }

  void Read() {
    ws_.async_read_some(
        buffer_, kReadChunk,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) return Ended();
    const auto data = buffer_.data();
    if (!oversized_ && message_.size() + data.size() > Server().pages.limits.maxMessageBytes) {
      oversized_ = true;
      Wipe(message_);
    }
    if (!oversized_) message_.append(static_cast<const char*>(data.data()), data.size());
    OPENSSL_cleanse(data.data(), data.size());
    buffer_.consume(buffer_.size());
    if (ws_.is_message_done()) {
      if (oversized_) {
        session_->Refuse("message longer than " +
                         std::to_string(Server().pages.limits.maxMessageBytes) + " bytes");
      } else if (!ws_.got_text()) {
        session_->Refuse("binary message: the protocol is JSON text");
      } else {
        session_->Receive(message_);
      }
      Wipe(message_);
      oversized_ = false;
      if (session_->AtCallLimit()) {
        paused_ = true;
        return;
      }
    }
    Read();
  }

  void ResumeReading() {
    if (!paused_ || closing_ || ended_ || session_->AtCallLimit()) return;
    paused_ = false;
    Read();
  }

  void Queue(std::string message) {
    if (ended_ || closing_) return;
    queuedBytes_ += message.size();
    outbox_.push_back(std::move(message));
    if (queuedBytes_ > Server().limits.maxQueuedBytes) {
      Log("dropped a page that does not read its messages");
      return GoAway(websocket::close_code::policy_error, "messages not read");
    }
    if (outbox_.size() == 1) Write();
  }

  void Write() {
    ws_.text(true);
    ws_.async_write(net::buffer(outbox_.front()),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                      if (ec) return self->Ended();
                      self->queuedBytes_ -= self->outbox_.front().size();
                      self->outbox_.pop_front();
                      if (!self->outbox_.empty() && !self->closing_) self->Write();
                    });
  }

  // The connection is over, whichever way it ended.
  void Ended() {
    if (ended_) return;
    ended_ = true;
    auto& server = Server();
    if (session_) session_->Close(PageSession::Pending::kDrop);
    if (pageOpen_) {
      pageOpen_ = false;
      --server.openPages;
      Log("page closed; " + std::to_string(server.openPages) + " open");
    }
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  websocket::stream<beast::tcp_stream> ws_;
  ConnectionSlot slot_;
  beast::flat_buffer buffer_;
  std::string message_;
  bool oversized_ = false;
  bool paused_ = false;
  bool closing_ = false;
  bool ended_ = false;
  bool pageOpen_ = false;
  std::deque<std::string> outbox_;
  size_t queuedBytes_ = 0;
  std::optional<PageSession> session_;
};

}  // namespace

void ServeWebSocket(tcp::socket socket, std::shared_ptr<HostServer::Shared> server,
                    http::request<http::empty_body> upgrade) {
  std::make_shared<WebSocketSession>(std::move(socket), std::move(server))->Run(std::move(upgrade));
}

}  // namespace varkel::host::server
