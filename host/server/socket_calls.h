// The few socket calls that differ between the platforms.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varkel::host::server {

using NativeSocket = boost::asio::ip::tcp::socket::native_handle_type;

// Before the listening socket binds: the port comes back at once after a
// restart, and no other socket can take it from us while we listen.
void ClaimAddress(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec);

// A page's thread writes its answer to the socket itself when nothing waits
// before it: one send of a frame's two parts that never waits for room. How
// many bytes the socket took (0 when it has no room); nullopt when it failed,
// which the reading side notices. The socket is in non-blocking mode.
std::optional<size_t> SendWithoutWaiting(NativeSocket socket, std::string_view header,
                                         std::string_view payload);
// A page's thread reads its socket when its wait says so: what the socket
// has, without waiting. The byte count, 0 when it has nothing now; nullopt
// once the peer has closed it or it failed. The socket is non-blocking.
std::optional<size_t> ReceiveWithoutWaiting(NativeSocket socket, char* data, size_t size);
// Takes a connected socket out of Asio's waits, for a page's thread to serve.
// On Linux Asio lets go of it. Windows cannot take a socket off its completion
// port before 8.1 (nor can Wine), so there Asio keeps the handle, unused, and
// closes it when the socket object goes.
NativeSocket TakeFromAsio(boost::asio::ip::tcp::socket& socket, boost::system::error_code& ec);
// Raises what the process may open to `count` descriptors, if it may open
// fewer; false with *error when even the hard limit is below.
bool ReserveDescriptors(size_t count, std::string* error);
// Ends a socket taken out of Asio, both ways (on Windows the handle itself
// is closed by its Asio object).
void CloseSocket(NativeSocket socket);

}  // namespace varkel::host::server
