// One page as a browser hosts it: an apartment thread of its own, one
// control created there with a client site that reaches the page, and the
// page's calls run on that thread one at a time, in order.
#pragma once

#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host/module_choice.h"
#include "host/page/notices.h"
#include "platform/com.h"

namespace varkel::host {

struct PageEvents {
  // A call of one of the page's functions, on the page's thread; args in
  // call order.
  std::function<void(std::string_view name, boost::json::array args)> pageFunction;
  // A message box the control raised on the page's thread.
  NoticeSink notice;
};

class Page {
 public:
  // Starts the page's apartment, creates the control there, gives it its
  // client site and asks it to be safe for scripting (IDispatch, untrusted
  // caller) as a browser does before any script call. Waits until that is
  // done. Null, with *hr and *error set, when the control cannot be made or
  // does not agree to be scripted; its thread has then ended.
  static std::unique_ptr<Page> Open(ControlSource& controls, PageEvents events, HRESULT* hr,
                                    std::string* error);
  // Closes the page if it is still open.
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Queues a task for the page's thread, where it gets the control. False
  // once the page is closing.
  bool Post(std::function<void(IDispatch* control)> task);
  // After the tasks already queued: takes the site away, releases the
  // control and ends the thread. Does not wait for that.
  void Close();

  // Pages whose thread has not ended yet, in this process.
  static size_t Running();
  // Waits until no page thread runs; false at the timeout.
  static bool WaitUntilNoneRunning(std::chrono::milliseconds timeout);

  struct State;

 private:
  explicit Page(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace varkel::host
