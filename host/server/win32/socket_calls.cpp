#include <winsock2.h>

#include <algorithm>
#include <climits>

#include "host/server/socket_calls.h"

namespace varkel::host::server {

void ClaimAddress(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
  // Not SO_REUSEADDR, which on Windows lets another socket bind our port
  // and take our pages' connections: exclusive use keeps it ours.
  const BOOL exclusive = TRUE;
  if (setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0) {
    ec.assign(WSAGetLastError(), boost::asio::error::get_system_category());
  }
}

// Not overlapped: the call returns at once, the socket being non-blocking,
// while the I/O thread's overlapped reads go on.
std::optional<size_t> SendWithoutWaiting(NativeSocket socket, std::string_view header,
                                         std::string_view payload) {
  WSABUF parts[2] = {{static_cast<ULONG>(header.size()), const_cast<char*>(header.data())},
                     {static_cast<ULONG>(payload.size()), const_cast<char*>(payload.data())}};
  DWORD sent = 0;
  if (WSASend(socket, parts, 2, &sent, 0, nullptr, nullptr) == 0) return sent;
  if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  return std::nullopt;
}

std::optional<size_t> ReceiveWithoutWaiting(NativeSocket socket, char* data, size_t size) {
  const int got = recv(socket, data, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
  if (got > 0) return static_cast<size_t>(got);
  if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  return std::nullopt;
}

NativeSocket TakeFromAsio(boost::asio::ip::tcp::socket& socket, boost::system::error_code& ec) {
  ec.clear();
  return socket.native_handle();
}

// Closing the handle here as well would close it twice, the second time
// maybe another connection's.
// Windows sets no such limit on sockets.
bool ReserveDescriptors(size_t, std::string*) {
  return true;
}

void CloseSocket(NativeSocket socket) {
  shutdown(socket, SD_BOTH);
}

}  // namespace varkel::host::server
