// Where the host may listen and which names a request may give for it: the
// loopback addresses only, so no other machine can reach the key.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varkel::host {

// The port the host listens on unless told otherwise.
constexpr uint16_t kDefaultPort = 47913;

bool IsLoopback(const boost::asio::ip::address& address);

// "127.0.0.1:47913", "[::1]:47913", "localhost:47913" or a bare address (the
// default port). Nullopt with *error set for anything else, a name other than
// localhost or an address outside loopback included.
std::optional<boost::asio::ip::tcp::endpoint> ParseListenAddress(std::string_view text,
                                                                 std::string* error);

// Whether a Host header names this host: a loopback name or address, with the
// port we listen on (a missing port means 80). Guards against a page that
// reaches us under another name (DNS rebinding).
bool IsLoopbackHostHeader(std::string_view host, uint16_t port);

// How an endpoint appears in a URL: 127.0.0.1:47913 or [::1]:47913.
std::string UrlAuthority(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace varkel::host
