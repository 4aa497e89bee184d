/*
 * Keeps the set of web origins that may use the host and compares a request's Origin with it.
 * Entries and incoming values both go through CanonicalOrigin, so the lookup is an exact string
 * match with no wildcards. A value that cannot be brought into that form is neither stored nor
 * allowed.
 */
#include "host/server/origin_policy.h"

#include <algorithm>
#include <cctype>

#include "host/server/loopback.h"

namespace varkel::host {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::optional<std::string> CanonicalOrigin(std::string_view text) {
  auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  auto scheme = Lower(text.substr(0, sep));
  // scheme[0] exists because a separator at position 0 was refused above.
  if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
      !std::all_of(scheme.begin(), scheme.end(), IsSchemeChar)) {
    return std::nullopt;
  }
  auto rest = text.substr(sep + 3);
  std::string_view host = rest;
  std::string_view port;
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets stay part of the host, so they appear in the result.
    host = rest.substr(0, close + 1);
    auto tail = rest.substr(close + 1);
    if (!tail.empty()) {
      if (!tail.starts_with(':')) return std::nullopt;
      port = tail.substr(1);
      if (port.empty()) return std::nullopt;
    }
    auto inner = host.substr(1, host.size() - 2);
    if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        })) {
      return std::nullopt;
    }
  } else {
    // Splits at the first colon; a second one ends up in the port and fails the digit test.
    auto colon = rest.find(':');
    if (colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostChar)) return std::nullopt;
  }
  // An empty port passes, meaning none was given. The five-digit limit applies before leading
  // zeros are removed and keeps stoul below from overflowing.
  if (!std::all_of(port.begin(), port.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
      port.size() > 5) {
    return std::nullopt;
  }
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  if (!port.empty() && std::stoul(std::string(port)) > 65535) return std::nullopt;
  // Must follow the removal of zeros, or "0443" would not be seen as the default.
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port = {};
  auto origin = scheme + "://" + Lower(host);
  if (!port.empty()) origin += ":" + std::string(port);
  return origin;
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
  // Stored in canonical form, so two spellings of an origin make one entry.
  allowed_.insert(*canonical);
  return true;
}

bool OriginPolicy::Allows(std::optional<std::string_view> origin) const {
  if (!origin) return false;
  auto canonical = CanonicalOrigin(*origin);
  return canonical && allowed_.count(*canonical) > 0;
}

}  // namespace varkel::host
