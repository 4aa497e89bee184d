// The host and port of an origin ("scheme://host[:port]") or of a Host header
// or listen address ("host[:port]"), by one grammar: RFC 3986's, parsed by
// Boost.URL. Names are kept to letters, digits, '-', '.' and '_', as written
// (no percent-encoding); user information is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varkel::host {

struct Authority {
  std::string host;  // as written; an IPv6 address without its brackets
  bool ipv6 = false;
  std::optional<std::string> port;  // the digits as written, which may be none
};

// "name", "name:port", "[v6]" or "[v6]:port"; nullopt for anything else.
std::optional<Authority> ParseAuthority(std::string_view text);

// An origin's scheme (in lower case) and authority; nullopt unless the text
// is scheme://host[:port] with nothing after it.
struct Origin {
  std::string scheme;
  Authority authority;
};
std::optional<Origin> ParseOrigin(std::string_view text);

// A port's digits as a number; nullopt for none, anything but digits, or
// more than 65535.
std::optional<uint16_t> PortNumber(std::string_view digits);

}  // namespace varkel::host
