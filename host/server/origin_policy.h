// Which web origins may open a page on the host. The control answers that it
// is safe for any caller, so this is where the caller is checked.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

namespace varkel::host {

// The canonical form of an origin ("http://localhost:8080"): scheme and host
// in lower case, a default port (80 for http, 443 for https) dropped. Nullopt
// for anything that is not scheme://host[:port], "null" included.
std::optional<std::string> CanonicalOrigin(std::string_view text);

class OriginPolicy {
 public:
  // Allows the host's own origins: the address it listens on, and localhost
  // when that is the usual loopback address.
  explicit OriginPolicy(const boost::asio::ip::tcp::endpoint& listening);
  // None of the host's own: pages that come through a browser extension.
  OriginPolicy() = default;

  // False (with *error) for a text that is no origin.
  bool Allow(std::string_view origin, std::string* error);
  // A missing Origin header is refused, as is "null".
  bool Allows(std::optional<std::string_view> origin) const;
  const std::set<std::string>& Allowed() const { return allowed_; }

 private:
  std::set<std::string> allowed_;
};

}  // namespace varkel::host
