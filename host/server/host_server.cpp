/*
 * Opens or takes over a loopback listening socket and runs the loop that accepts connections on it
 * until shutdown. Listen and Adopt both end in Listening, which fills in the port, the origin
 * policy and the acceptor, so one of them must succeed before AllowOrigin, Origins, LocalEndpoint
 * or Start is called. Each accepted socket goes to ServeHttp. The state lives in Shared, which
 * pending handlers and connections hold too, so it can outlast the HostServer.
 */
#include "host/server/host_server.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>

#include "host/server/connection.h"
#include "host/server/loopback.h"
#include "host/server/socket_calls.h"

namespace varkel::host {

using namespace server;

namespace {

void Accept(const std::shared_ptr<HostServer::Shared>& server);

void Accepted(const std::shared_ptr<HostServer::Shared>& server, tcp::socket socket) {
  beast::error_code ignored;
  // Makes room before the new connection registers: with a limit of 64 and 64 waiting, one is
  // ended and the new one brings the count back to 64. Keys rise with each connection, so begin()
  // is the oldest.
  if (server->waiting.size() >= server->limits.maxWaiting) {
    Log("closed the connection that waited longest: " + std::to_string(server->waiting.size()) +
        " are open that are no page");
    auto oldest = server->waiting.begin();
    auto end = std::move(oldest->second);
    // Erased before it is called, as ending a connection may lead its slot to erase the same
    // number.
    server->waiting.erase(oldest);
    end();
  }
  // Calls are small request/answer pairs: no waiting to coalesce them.
  socket.set_option(tcp::no_delay(true), ignored);
  ServeHttp(std::move(socket), server);
}

void Accept(const std::shared_ptr<HostServer::Shared>& server) {
  server->acceptor->async_accept(
      net::make_strand(server->io), [server](beast::error_code ec, tcp::socket socket) {
        // stopping is checked as well, since a connection may have been accepted just before the
        // acceptor closed.
        if (ec == net::error::operation_aborted || server->stopping) return;
        if (!ec) {
          Accepted(server, std::move(socket));
          return Accept(server);
        }
        // Out of descriptors, say: a moment's pause rather than a spin.
        Log("cannot accept a connection: " + ec.message());
        server->acceptPause.expires_after(std::chrono::milliseconds(100));
        server->acceptPause.async_wait([server](beast::error_code paused) {
          // The timer may have expired just before Shutdown cancelled it; then only stopping
          // tells.
          if (!paused && !server->stopping) Accept(server);
        });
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
  if (!HaveDescriptors(error)) return false;
  beast::error_code ec;
  tcp::acceptor acceptor(shared_->io);
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the one before succeeded. The acceptor stays local until then, so a
  // failure leaves Shared as it was.
  if (!ec) ClaimAddress(acceptor, ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + UrlAuthority(endpoint) + ": " + ec.message();
    return false;
  }
  Listening(std::move(acceptor));
  return true;
}

bool HostServer::Adopt(tcp::acceptor acceptor, std::string* error) {
  beast::error_code ec;
  const auto local = acceptor.local_endpoint(ec);
  if (ec) {
    *error = "cannot take the listening socket handed over: " + ec.message();
    return false;
  }
  // The same rule as for an address we bind ourselves.
  if (!IsLoopback(local.address())) {
    *error = "the listening socket handed over is on " + UrlAuthority(local) +
             "; only loopback addresses may be listened on";
    return false;
  }
  if (!HaveDescriptors(error)) return false;
  Listening(std::move(acceptor));
  return true;
}

bool HostServer::HaveDescriptors(std::string* error) const {
  // A page's socket and its thread's wake-ups, each waiting connection, and
  // room for the module, its device library and the logs: a page past the
  // limit is then always accepted and told, never left unaccepted.
  const auto& limits = shared_->limits;
  // With the default limits: 3 * 64 + 64 + 256 = 512 descriptors.
  const size_t needed = 3 * limits.maxPages + limits.maxWaiting + 256;
  if (ReserveDescriptors(needed, error)) return true;
  *error = std::to_string(limits.maxPages) + " pages: " + *error;
  return false;
}

void HostServer::Listening(tcp::acceptor acceptor) {
  // Read from the socket itself, so that port 0 has become the port the system chose, and before
  // the move below empties the acceptor.
  shared_->port = acceptor.local_endpoint().port();
  shared_->origins.emplace(acceptor.local_endpoint());
  shared_->acceptor.emplace(std::move(acceptor));
}

HostServer::Activity HostServer::CurrentActivity() const {
  return {shared_->connections, shared_->nextConnection};
}

bool HostServer::AllowOrigin(const std::string& origin, std::string* error) {
  return shared_->origins->Allow(origin, error);
}

void HostServer::SetStatus(std::string statusJson) {
  shared_->status = std::move(statusJson);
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
    shared->acceptPause.cancel();
    if (shared->connections == 0) {
      if (stopped) stopped();
      return;
    }
    shared->stopped = std::move(stopped);
    // A copy, as closing may end a connection whose slot erases its entry from the map during the
    // loop.
    auto closers = shared->closers;
    for (auto& [number, close] : closers) close();
  });
}

}  // namespace varkel::host
