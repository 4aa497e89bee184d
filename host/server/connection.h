// What the host's connections share: the server's state on its io thread,
// a slot each connection holds for as long as it lives, and the log.
#pragma once

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/page_session.h"
#include "host/server/host_server.h"
#include "host/server/origin_policy.h"
#include "host/server/socket_owner.h"

namespace varkel::host {

namespace server {
namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
}  // namespace server

struct HostServer::Shared {
  Shared(boost::asio::io_context& c, PageHost& p, ServerLimits l)
      : io(c), pages(p), limits(l), acceptPause(c) {}

  boost::asio::io_context& io;
  PageHost& pages;
  ServerLimits limits;
  std::optional<boost::asio::ip::tcp::acceptor> acceptor;
  boost::asio::steady_timer acceptPause;
  std::optional<OriginPolicy> origins;
  uint16_t port = 0;
  // Whose pages this host serves: its own user's only.
  SocketOwner user = CurrentUser();
  std::string status = "{}";  // GET /status, for clients that are no page
  // On the io thread only.
  size_t connections = 0;
  size_t openPages = 0;
  bool stopping = false;
  // How to end each open connection at shutdown, by connection number.
  std::map<uint64_t, std::function<void()>> closers;
  // How to end each connection that is not a page, oldest first.
  std::map<uint64_t, std::function<void()>> waiting;
  uint64_t nextConnection = 0;
  std::function<void()> stopped;  // once stopping and no connection is left
};

namespace server {

// Counts a connection for as long as it lives.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::shared_ptr<HostServer::Shared> server)
      : server_(std::move(server)), number_(server_->nextConnection++) {
    ++server_->connections;
  }
  // A page's connection may end on the page's thread: the count is kept on
  // the io thread.
  ~ConnectionSlot() {
    auto& io = server_->io;
    boost::asio::dispatch(io, [server = std::move(server_), number = number_] {
      server->closers.erase(number);
      server->waiting.erase(number);
      if (--server->connections == 0 && server->stopping && server->stopped) {
        std::exchange(server->stopped, nullptr)();
      }
    });
  }
  // How the connection is ended when the host stops.
  void OnShutdown(std::function<void()> close) { server_->closers[number_] = std::move(close); }
  // On the io thread: the connection is no page (yet), and how it is ended
  // to make room; then it is one.
  void Waiting(std::function<void()> end) { server_->waiting[number_] = std::move(end); }
  void BecamePage() { server_->waiting.erase(number_); }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  HostServer::Shared& Server() const { return *server_; }
  const std::shared_ptr<HostServer::Shared>& Shared() const { return server_; }

 private:
  std::shared_ptr<HostServer::Shared> server_;
  const uint64_t number_;
};

// One line of the host's log, on stderr. Never a call's content.
void Log(const std::string& line);

// A request header's value, if the request has it.
std::optional<std::string_view> HeaderOf(const http::request<http::empty_body>& request,
                                         http::field field);

// Serves HTTP on a new connection: the fixed files, /hello, and /ws, which
// becomes a page once Host and Origin pass.
void ServeHttp(tcp::socket socket, std::shared_ptr<HostServer::Shared> server);

// Makes a page of an accepted WebSocket upgrade; `early` holds the bytes
// that were read after the request, the page's first frames.
void ServeWebSocket(tcp::socket socket, std::shared_ptr<HostServer::Shared> server,
                    http::request<http::empty_body> upgrade, std::string_view early);

}  // namespace server
}  // namespace varkel::host
