// The page's side of `varkel session`: method calls as JSON lines in, results
// and DevChangeEvent calls out.
#pragma once

#include <sys/types.h>

#include <boost/json.hpp>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "private_stack.h"

namespace varkel::test {

struct PageEvent {
  std::string action;
  std::string reader;
  bool operator==(const PageEvent&) const = default;
};

class SessionPage {
 public:
  // `varkel session --device DEVICE`, its stderr to log.
  SessionPage(const std::string& device, const fs::path& log,
              const std::vector<std::string>& env = {});
  ~SessionPage();
  SessionPage(const SessionPage&) = delete;
  SessionPage& operator=(const SessionPage&) = delete;

  // The method's result string; "error: NAME" for a failed call and
  // "no answer" when none came in time.
  std::string Call(const std::string& method, const boost::json::array& args = {},
                   std::chrono::milliseconds timeout = 20s);
  // Ends the page's input and waits for the session to end: its exit status,
  // 128 + the signal that ended it, or -1 when it had to be killed.
  int End();
  // The next DevChangeEvent the page was called with.
  std::optional<PageEvent> NextEvent(std::chrono::milliseconds timeout = 15s);

 private:
  std::optional<boost::json::object> Read(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int toSession_ = -1;
  int fromSession_ = -1;
  std::string pending_;
  std::deque<PageEvent> events_;
  int64_t nextId_ = 1;
  int status_ = -1;
};

}  // namespace varkel::test
