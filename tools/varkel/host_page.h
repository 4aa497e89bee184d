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
  static std::unique_ptr<HostPage> Connect(const std::string& address, std::string* error);
  ~HostPage();

  // The greeting's protocol and version.
  int protocol() const { return protocol_; }
  const std::string& version() const { return version_; }

  // One call; the host's answer ({"result":...} or {"error":...}).
  std::optional<boost::json::object> Call(const std::string& method, const boost::json::array& args,
                                          std::string* error);

  struct Connection;

 private:
  HostPage() = default;
  std::unique_ptr<Connection> connection_;
  int protocol_ = 0;
  std::string version_;
  int64_t nextId_ = 1;
};

}  // namespace varkel::cli
