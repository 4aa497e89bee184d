/*
 * Decides from text or from a parsed address whether something is loopback, for the listening side
 * and for the Host header alike. Both parsers split the text into name and port, then turn the
 * name into an address without any name lookup. They differ in what a missing port means: the
 * default port when listening, 80 in a Host header.
 */
#include "host/server/loopback.h"

#include <boost/algorithm/string/predicate.hpp>
#include <charconv>

namespace varkel::host {

namespace net = boost::asio;

namespace {

std::optional<uint16_t> ParsePort(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits and fit a port: "80x" stops early, "65536" is too large, and a
  // sign or space is no digit to from_chars.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// Splits "name:port", "[v6]:port", "name" or "[v6]"; the brackets are removed.
bool SplitHostPort(std::string_view text, std::string_view* name,
                   std::optional<std::string_view>* port) {
  *port = std::nullopt;
  // "[::1]:80" gives name "::1" and port "80"; "[::1]x" is refused. A trailing colon gives an
  // empty port rather than none, which ParsePort then refuses instead of a default being used.
  if (text.starts_with('[')) {
    auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    *name = text.substr(1, close - 1);
    auto rest = text.substr(close + 1);
    if (rest.empty()) return true;
    if (!rest.starts_with(':')) return false;
    *port = rest.substr(1);
    return true;
  }
  auto colon = text.find(':');
  if (colon == std::string_view::npos) {
    *name = text;
    return true;
  }
  if (text.find(':', colon + 1) != std::string_view::npos) return false;  // bare v6
  *name = text.substr(0, colon);
  *port = text.substr(colon + 1);
  return true;
}

std::optional<net::ip::address> LoopbackAddressOf(std::string_view name) {
  if (boost::algorithm::iequals(name, "localhost")) return net::ip::address_v4::loopback();
  boost::system::error_code ec;
  // Parses literal addresses only, so any other host name fails here and is never resolved.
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
  std::string_view name;
  std::optional<std::string_view> portText;
  if (!SplitHostPort(text, &name, &portText)) {
    *error = "not an address: " + std::string(text);
    return std::nullopt;
  }
  auto address = LoopbackAddressOf(name);
  if (!address) {
    *error = "only loopback addresses (127.0.0.0/8, ::1, localhost) may be listened on: " +
             std::string(text);
    return std::nullopt;
  }
  uint16_t port = kDefaultPort;
  if (portText) {
    auto parsed = ParsePort(*portText);
    if (!parsed) {
      *error = "not a port: " + std::string(*portText);
      return std::nullopt;
    }
    port = *parsed;
  }
  return net::ip::tcp::endpoint(*address, port);
}

bool IsLoopbackHostHeader(std::string_view host, uint16_t port) {
  std::string_view name;
  std::optional<std::string_view> portText;
  if (!SplitHostPort(host, &name, &portText)) return false;
  if (!LoopbackAddressOf(name)) return false;
  auto given = portText ? ParsePort(*portText) : std::optional<uint16_t>(80);
  return given && *given == port;
}

std::string UrlAuthority(const net::ip::tcp::endpoint& endpoint) {
  auto address = endpoint.address().to_string();
  // Without brackets the colon before the port would run into those of the address.
  if (endpoint.address().is_v6()) address = "[" + address + "]";
  return address + ":" + std::to_string(endpoint.port());
}

}  // namespace varkel::host
