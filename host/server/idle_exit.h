// A host started on demand need not stay: once no page has been connected for
// a while it stops, and systemd starts it again for the next page.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>

#include "host/server/host_server.h"

namespace varkel::host {

class IdleExit {
 public:
  // Calls `idle` once, on the io thread, when no connection has been open or
  // opened for `period`.
  IdleExit(boost::asio::io_context& io, const HostServer& server, std::chrono::seconds period,
           std::function<void()> idle);
  void Cancel();

 private:
  void Look();

  const HostServer& server_;
  std::chrono::seconds period_;
  std::function<void()> idle_;
  boost::asio::steady_timer timer_;
  HostServer::Activity last_;
  std::chrono::steady_clock::time_point quietSince_;
};

}  // namespace varkel::host
