#include "host/server/host_server.h"

#include <openssl/crypto.h>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

#include "control/version.h"
#include "host/server/loopback.h"
#include "host/server/web_files.h"
#include "host/variant_json.h"
#include "host/wipe.h"

namespace varkel::host {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr size_t kHeaderLimit = 8 * 1024;
// Beyond this a WebSocket message is a protocol failure and ends the page;
// below it, up to the protocol's limit, it is read and answered.
constexpr size_t kHardMessageLimit = 16 * 1024 * 1024;
constexpr size_t kReadChunk = 16 * 1024;
constexpr size_t kTypicalMessage = 4 * 1024;

void Log(const std::string& line) {
  std::cerr << "varkel-host: " << line << std::endl;
}

}  // namespace

class WebSocketSession;

struct HostServer::Shared {
  Shared(net::io_context& c, PageHost& p, ServerLimits l) : io(c), pages(p), limits(l) {}

  net::io_context& io;
  PageHost& pages;
  ServerLimits limits;
  std::optional<tcp::acceptor> acceptor;
  std::optional<OriginPolicy> origins;
  uint16_t port = 0;
  // On the io thread only.
  size_t connections = 0;
  size_t openPages = 0;
  bool stopping = false;
  // How to end each open connection at shutdown, by connection number.
  std::map<uint64_t, std::function<void()>> closers;
  uint64_t nextConnection = 0;
  std::function<void()> stopped;  // once stopping and no connection is left
};

namespace {

// Counts a connection for as long as it lives.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::shared_ptr<HostServer::Shared> server)
      : server_(std::move(server)), number_(server_->nextConnection++) {
    ++server_->connections;
  }
  ~ConnectionSlot() {
    server_->closers.erase(number_);
    if (--server_->connections == 0 && server_->stopping && server_->stopped) {
      std::exchange(server_->stopped, nullptr)();
    }
  }
  // How the connection is ended when the host stops.
  void OnShutdown(std::function<void()> close) { server_->closers[number_] = std::move(close); }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  HostServer::Shared& Server() const { return *server_; }
  const std::shared_ptr<HostServer::Shared>& Shared() const { return server_; }

 private:
  std::shared_ptr<HostServer::Shared> server_;
  const uint64_t number_;
};

std::optional<std::string_view> HeaderOf(const http::request<http::empty_body>& request,
                                         http::field field) {
  auto it = request.find(field);
  if (it == request.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

}  // namespace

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

namespace {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<HostServer::Shared> server)
      : stream_(std::move(socket)), slot_(std::move(server)) {}

  void Run() {
    slot_.OnShutdown([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->Close();
    });
    Read();
  }

 private:
  HostServer::Shared& Server() { return slot_.Server(); }

  void Read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    stream_.expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return self->Close();
                       self->Route(self->parser_->release());
                     });
  }

  void Route(http::request<http::empty_body> request) {
    auto& server = Server();
    const auto host = HeaderOf(request, http::field::host);
    if (!host || !IsLoopbackHostHeader(*host, server.port)) {
      Log("refused a request for another host name");
      return Reply(request, http::status::forbidden, "text/plain; charset=utf-8",
                   "This host answers only to loopback names.\n");
    }
    const auto target = std::string_view(request.target().data(), request.target().size());
    const auto path = target.substr(0, target.find('?'));
    const auto origin = HeaderOf(request, http::field::origin);
    const bool allowed = server.origins->Allows(origin);
    if (path == "/ws") {
      if (!websocket::is_upgrade(request)) {
        return Reply(request, http::status::upgrade_required, "text/plain; charset=utf-8",
                     "A WebSocket for varkel.js.\n");
      }
      if (!allowed) {
        Log("refused a page from origin " + std::string(origin.value_or("(none)")));
        return Reply(request, http::status::forbidden, "text/plain; charset=utf-8",
                     "This origin may not use the security key.\n");
      }
      stream_.expires_never();
      std::make_shared<WebSocketSession>(stream_.release_socket(), slot_.Shared())
          ->Run(std::move(request));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      return Reply(request, http::status::method_not_allowed, "text/plain; charset=utf-8",
                   "Only GET and HEAD.\n");
    }
    if (path == "/favicon.ico") {
      return Reply(request, http::status::no_content, "image/x-icon", "");
    }
    if (path == "/hello") {
      // Lets varkel.js tell "not running" from "origin not allowed": a page
      // from another origin can see that we answered, not what.
      return Reply(request, http::status::ok, "application/json",
                   boost::json::serialize(boost::json::object{{"protocol", kProtocolVersion},
                                                              {"version", ToUtf8(kLibVersion)}}),
                   allowed ? origin : std::nullopt);
    }
    if (const WebFile* file = FindWebFile(path)) {
      return Reply(request, http::status::ok, file->contentType, file->body,
                   allowed ? origin : std::nullopt);
    }
    Reply(request, http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
  }

  void Reply(const http::request<http::empty_body>& request, http::status status,
             std::string_view contentType, std::string_view body,
             std::optional<std::string_view> corsOrigin = std::nullopt) {
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    response->set(http::field::server, "varkel-host");
    response->set(http::field::content_type, contentType);
    response->set(http::field::cache_control, "no-cache");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Referrer-Policy", "no-referrer");
    response->set(http::field::vary, "Origin");
    if (contentType.starts_with("text/html")) {
      const auto host = HeaderOf(request, http::field::host).value_or("");
      response->set("Content-Security-Policy",
                    "default-src 'self'; connect-src 'self' ws://" + std::string(host) +
                        "; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
      response->set("X-Frame-Options", "DENY");
    }
    if (corsOrigin) response->set(http::field::access_control_allow_origin, *corsOrigin);
    if (request.method() != http::verb::head) response->body() = body;
    response->content_length(body.size());
    response->keep_alive(request.keep_alive());
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, size_t) {
                        if (ec || !response->keep_alive()) return self->Close();
                        self->Read();
                      });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  ConnectionSlot slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
};

void Accept(const std::shared_ptr<HostServer::Shared>& server) {
  server->acceptor->async_accept(
      net::make_strand(server->io), [server](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || server->stopping) return;
        if (!ec) {
          if (server->connections >= server->limits.maxConnections) {
            Log("refused a connection: too many are open");
            socket.close(ec);
          } else {
            // Calls are small request/answer pairs: no waiting to coalesce them.
            socket.set_option(tcp::no_delay(true), ec);
            std::make_shared<HttpSession>(std::move(socket), server)->Run();
          }
        }
        Accept(server);
      });
}

}  // namespace

HostServer::HostServer(net::io_context& io, PageHost& pages, ServerLimits limits)
    : shared_(std::make_shared<Shared>(io, pages, limits)) {}

HostServer::~HostServer() = default;

bool HostServer::Listen(const tcp::endpoint& endpoint, std::string* error) {
  if (!IsLoopback(endpoint.address())) {
    *error = "only loopback addresses may be listened on";
    return false;
  }
  beast::error_code ec;
  tcp::acceptor acceptor(shared_->io);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + UrlAuthority(endpoint) + ": " + ec.message();
    return false;
  }
  shared_->port = acceptor.local_endpoint().port();
  shared_->origins.emplace(acceptor.local_endpoint());
  shared_->acceptor.emplace(std::move(acceptor));
  return true;
}

bool HostServer::AllowOrigin(const std::string& origin, std::string* error) {
  return shared_->origins->Allow(origin, error);
}

tcp::endpoint HostServer::LocalEndpoint() const {
  return shared_->acceptor->local_endpoint();
}

const OriginPolicy& HostServer::Origins() const {
  return *shared_->origins;
}

void HostServer::Start() {
  Accept(shared_);
}

void HostServer::Shutdown(std::function<void()> stopped) {
  net::post(shared_->io, [shared = shared_, stopped = std::move(stopped)]() mutable {
    shared->stopping = true;
    beast::error_code ignored;
    if (shared->acceptor) shared->acceptor->close(ignored);
    if (shared->connections == 0) {
      if (stopped) stopped();
      return;
    }
    shared->stopped = std::move(stopped);
    auto closers = shared->closers;
    for (auto& [number, close] : closers) close();
  });
}

}  // namespace varkel::host
