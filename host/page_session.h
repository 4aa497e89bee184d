// One page speaking the page protocol, whatever carries its messages: the
// WebSocket of varkel-host, or stdin/stdout of `varkel session` and
// `varkel-host --stdio`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/module_choice.h"
#include "host/page/notices.h"
#include "host/protocol.h"

namespace varkel::host {

// What every page of one host shares.
struct PageHost {
  ControlSource& controls;
  NoticeBoard& notices;
  ProtocolLimits limits;
  // The device library, as DeviceJson tells it in the greeting.
  boost::json::object device = {};
};

class PageSession {
 public:
  // Sends one message to the page; called from any thread.
  using Send = std::function<void(std::string message)>;
  // Called on the page's thread after each call has been answered, so a
  // transport that stopped reading at the limit can go on.
  using CallFinished = std::function<void()>;

  PageSession(PageHost& host, Send send, CallFinished callFinished = {});
  // Closes the page, dropping calls not yet run.
  ~PageSession();
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;

  // Opens the page's control and greets the page. False when the page is
  // refused; it has been told why, in an error instead of the greeting.
  bool Open();
  // One message from the page.
  void Receive(std::string_view message);
  // A message the transport could not take (too long, not text): the page
  // is told why, under the id that `start`, what was kept of the message,
  // shows; the session goes on.
  void Refuse(std::string_view why, std::string_view start = {});
  // Whether the page has as many calls in flight as it may.
  bool AtCallLimit() const;
  // Runs a task of the transport on the page's thread, in order with the
  // page's calls; from any thread. False once the page is closing.
  bool RunOnPage(std::function<void()> task);

  enum class Pending { kRun, kDrop };
  // Ends the page after the calls already received have run (kRun), or
  // without running them (kDrop). Does not wait for the page's thread.
  void Close(Pending pending);

  struct Shared;

 private:
  PageHost& host_;
  std::shared_ptr<Shared> shared_;
  int noticeTicket_ = 0;
};

}  // namespace varkel::host
