/*
 * Keeps a set of allowed origins and tests a request's origin against it. Entries and queries both
 * pass through CanonicalOrigin, so an exact match of strings is enough, whatever the case and
 * whether or not a default port is spelled out.
 */
#include "host/server/origin_policy.h"

#include <algorithm>
#include <cctype>

#include "host/server/authority.h"
#include "host/server/loopback.h"

namespace varkel::host {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // tolower needs an unsigned char's value; a negative char would be undefined behaviour.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<std::string> CanonicalOrigin(std::string_view text) {
  const auto origin = ParseOrigin(text);
  if (!origin || origin->authority.host.empty()) return std::nullopt;
  const Authority& authority = origin->authority;
  const std::string& scheme = origin->scheme;
  std::string canonical = scheme + "://";
  canonical += authority.ipv6 ? "[" : "";
  canonical += Lower(authority.host);
  canonical += authority.ipv6 ? "]" : "";
  if (authority.port) {
    const auto port = PortNumber(*authority.port);
    if (!port) return std::nullopt;
    const bool usual = (scheme == "http" && *port == 80) || (scheme == "https" && *port == 443);
    if (!usual) canonical.append(":").append(std::to_string(*port));
  }
  return canonical;
}

OriginPolicy::OriginPolicy(const boost::asio::ip::tcp::endpoint& listening) {
  auto port = std::to_string(listening.port());
  allowed_.insert(*CanonicalOrigin("http://" + UrlAuthority(listening)));
  auto address = listening.address();
  if (address == boost::asio::ip::address_v4::loopback() ||
      address == boost::asio::ip::address_v6::loopback()) {
    allowed_.insert(*CanonicalOrigin("http://localhost:" + port));
  }
}

bool OriginPolicy::Allow(std::string_view origin, std::string* error) {
  auto canonical = CanonicalOrigin(origin);
  if (!canonical) {
    *error = "not an origin (scheme://host[:port]): " + std::string(origin);
    return false;
  }
  allowed_.insert(*canonical);
  return true;
}

bool OriginPolicy::Allows(std::optional<std::string_view> origin) const {
  if (!origin) return false;
  auto canonical = CanonicalOrigin(*origin);
  // An origin that does not parse, "null" among them, is refused like one that is not listed.
  return canonical && allowed_.count(*canonical) > 0;
}

}  // namespace varkel::host
