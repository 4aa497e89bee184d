#include "host/server/idle_exit.h"

#include <algorithm>

namespace varkel::host {

namespace {
// How often the connections are looked at; an idle exit comes at most this late.
constexpr std::chrono::milliseconds kLookEvery{250};
}  // namespace

IdleExit::IdleExit(boost::asio::io_context& io, const HostServer& server,
                   std::chrono::seconds period, std::function<void()> idle)
    : server_(server),
      period_(period),
      idle_(std::move(idle)),
      timer_(io),
      last_(server.CurrentActivity()),
      quietSince_(std::chrono::steady_clock::now()) {
  Look();
}

void IdleExit::Cancel() {
  idle_ = nullptr;
  timer_.cancel();
}

void IdleExit::Look() {
  timer_.expires_after(std::min<std::chrono::steady_clock::duration>(kLookEvery, period_));
  timer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || !idle_) return;
    const auto now = std::chrono::steady_clock::now();
    const auto activity = server_.CurrentActivity();
    // A connection that came and went between two looks counts as activity.
    if (activity.open > 0 || activity.opened != last_.opened) quietSince_ = now;
    last_ = activity;
    if (now - quietSince_ >= period_) {
      std::exchange(idle_, nullptr)();
      return;
    }
    Look();
  });
}

}  // namespace varkel::host
