// Who holds a socket on loopback: the user of the process at the other end
// of a page's connection, or of the program that listens on a port. A host
// serves its own user only; `varkel doctor` names who holds our port.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>

namespace varkel::host {

struct SocketOwner {
  std::string id;    // the user's number (Linux) or SID (Windows), as text
  std::string name;  // the user's login name, or the id when it has none
  bool operator==(const SocketOwner& other) const { return id == other.id; }
};

// The user this process runs as.
SocketOwner CurrentUser();

// The owner of the TCP socket whose own end is `from` and whose peer is `to`:
// for a connection we accepted, from = its remote endpoint, to = its local
// one. Nullopt with *error when no such socket is found or it cannot be told.
std::optional<SocketOwner> OwnerOfConnection(const boost::asio::ip::tcp::endpoint& from,
                                             const boost::asio::ip::tcp::endpoint& to,
                                             std::string* error);

// The owner of the socket that listens on `at` (its address or any address,
// on that port).
std::optional<SocketOwner> OwnerOfListener(const boost::asio::ip::tcp::endpoint& at,
                                           std::string* error);

}  // namespace varkel::host
