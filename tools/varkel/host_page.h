// The command line as a page of a running varkel-host: a WebSocket to /ws
// from the host's own origin, its greeting, then calls.
#pragma once

#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <string>

namespace varkel::cli {

class HostPage {
 public:
  // address: "127.0.0.1:47913" (any form varkel-host --listen takes). Null
  // with *error saying why: not running, refused, or not a varkel host.
  // origin: the page's origin to connect from (default: the host's own);
  // *httpStatus, when given, is the status of a refused upgrade (403).
  static std::unique_ptr<HostPage> Connect(const std::string& address, std::string* error,
                                           const std::string& origin = {},
                                           int* httpStatus = nullptr);
  ~HostPage();

  // The greeting's protocol and version.
  int protocol() const { return protocol_; }
  const std::string& version() const { return version_; }
  // The whole greeting (its "device" among the rest).
  const boost::json::object& hello() const { return hello_; }

  // One call; the host's answer ({"result":...} or {"error":...}).
  std::optional<boost::json::object> Call(const std::string& method, const boost::json::array& args,
                                          std::string* error);

  struct Connection;

 private:
  HostPage() = default;
  std::unique_ptr<Connection> connection_;
  int protocol_ = 0;
  std::string version_;
  boost::json::object hello_;
  int64_t nextId_ = 1;
};

// GET /status of a running host: its settings as it runs (origins and where
// each came from, the device library). Nullopt with *error.
std::optional<boost::json::value> HostStatus(const std::string& address, std::string* error);

}  // namespace varkel::cli
