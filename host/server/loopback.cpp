/*
 * Decides what counts as loopback and applies that one rule both to the address the host listens
 * on and to the Host header of a request. Text goes through ParseAuthority, then
 * LoopbackAddressOf, so both accept the same names; only the meaning of a missing port differs.
 */
#include "host/server/loopback.h"

#include <boost/algorithm/string/predicate.hpp>

#include "host/server/authority.h"

namespace varkel::host {

namespace net = boost::asio;

namespace {

std::optional<net::ip::address> LoopbackAddressOf(std::string_view name) {
  if (boost::algorithm::iequals(name, "localhost")) return net::ip::address_v4::loopback();
  boost::system::error_code ec;
  auto address = net::ip::make_address(std::string(name), ec);
  if (ec || !IsLoopback(address)) return std::nullopt;
  return address;
}

}  // namespace

bool IsLoopback(const net::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).is_loopback();
  }
  return address.is_loopback();
}

std::optional<net::ip::tcp::endpoint> ParseListenAddress(std::string_view text,
                                                         std::string* error) {
  const auto authority = ParseAuthority(text);
  if (!authority) {
    *error = "not an address: " + std::string(text);
    return std::nullopt;
  }
  auto address = LoopbackAddressOf(authority->host);
  if (!address) {
    *error = "only loopback addresses (127.0.0.0/8, ::1, localhost) may be listened on: " +
             std::string(text);
    return std::nullopt;
  }
  uint16_t port = kDefaultPort;
  // "localhost:" has a port with no digits and is refused, while "localhost" keeps the default.
  if (authority->port) {
    auto parsed = PortNumber(*authority->port);
    if (!parsed) {
      *error = "not a port: " + *authority->port;
      return std::nullopt;
    }
    port = *parsed;
  }
  return net::ip::tcp::endpoint(*address, port);
}

bool IsLoopbackHostHeader(std::string_view host, uint16_t port) {
  const auto authority = ParseAuthority(host);
  if (!authority || !LoopbackAddressOf(authority->host)) return false;
  // With the host on port 47913, a bare "localhost" means 80 and fails.
  auto given = authority->port ? PortNumber(*authority->port) : std::optional<uint16_t>(80);
  return given && *given == port;
}

std::string UrlAuthority(const net::ip::tcp::endpoint& endpoint) {
  auto address = endpoint.address().to_string();
  if (endpoint.address().is_v6()) address = "[" + address + "]";
  return address + ":" + std::to_string(endpoint.port());
}

}  // namespace varkel::host
