// varkel-host's HTTP and WebSocket side: the demo page and varkel.js over
// HTTP, one page per WebSocket at /ws. Loopback only; a WebSocket is accepted
// only from a loopback Host on our port and an Origin on the allowlist.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/page_session.h"
#include "host/server/origin_policy.h"

namespace varkel::host {

struct ServerLimits {
  // The one limit on pages: one more is closed with 1013 (try again later).
  size_t maxPages = 64;
  // Connections that are not pages (HTTP, an upgrade under way, a page
  // being refused): one more closes the one that has waited longest, so
  // held connections never keep a page out.
  size_t maxWaiting = 64;
  // Bytes queued for a page that does not read; past this it is dropped.
  size_t maxQueuedBytes = 8 * 1024 * 1024;
  // How often pages are looked at: one silent since the last look is
  // pinged, and dropped if it is still silent at the next.
  std::chrono::milliseconds idleCheck = std::chrono::seconds(30);
  // How long a page may take to answer the close frame the host sends.
  std::chrono::milliseconds closeWait = std::chrono::seconds(5);
};

class HostServer {
 public:
  HostServer(boost::asio::io_context& io, PageHost& pages, ServerLimits limits);
  ~HostServer();
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;

  // Binds a loopback endpoint (port 0: any free port). The host's own origin
  // is allowed from then on. False with *error set.
  bool Listen(const boost::asio::ip::tcp::endpoint& endpoint, std::string* error);
  // Takes a listening socket that was opened for us (socket activation); the
  // same loopback rule holds.
  bool Adopt(boost::asio::ip::tcp::acceptor acceptor, std::string* error);
  // More origins that may open pages; false with *error for a bad one.
  bool AllowOrigin(const std::string& origin, std::string* error);
  // What GET /status tells a client that is no web page (no Origin): the
  // host's settings as it runs, for varkel doctor. Set before Start.
  void SetStatus(std::string statusJson);
  boost::asio::ip::tcp::endpoint LocalEndpoint() const;
  const OriginPolicy& Origins() const;

  // Starts accepting on the io_context.
  void Start();
  // Stops accepting and ends every connection, pages with "going away";
  // `stopped` runs on the io thread once none is left.
  void Shutdown(std::function<void()> stopped = {});

  // On the io thread: connections open now, and opened since the start.
  struct Activity {
    size_t open = 0;
    uint64_t opened = 0;
  };
  Activity CurrentActivity() const;

  struct Shared;

 private:
  // Whether the process may open what the limits take; raises its limit.
  bool HaveDescriptors(std::string* error) const;
  void Listening(boost::asio::ip::tcp::acceptor acceptor);
  std::shared_ptr<Shared> shared_;
};

}  // namespace varkel::host
