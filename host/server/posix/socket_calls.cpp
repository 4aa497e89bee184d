/*
 * Gives the socket and descriptor-limit calls their POSIX form: preparing the listening address,
 * releasing a socket from Asio, and reads and writes on it that return at once. The transfer calls
 * keep three outcomes apart: a byte count, 0 for nothing possible now, and nullopt for a socket
 * that is finished. Failures in the setup calls go back as an error code or a text.
 */
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "host/server/socket_calls.h"

namespace varkel::host::server {

void ClaimAddress(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
  // Connections of an earlier run left in TIME_WAIT do not hold the port;
  // Linux still lets no second listener bind it.
  acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
}

std::optional<size_t> SendWithoutWaiting(NativeSocket socket, std::string_view header,
                                         std::string_view payload) {
  iovec parts[2] = {{const_cast<char*>(header.data()), header.size()},
                    {const_cast<char*>(payload.data()), payload.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE could end
  // the whole process. The count may stop inside either part, so the caller has to go on from that
  // byte.
  const ssize_t sent = ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent >= 0) return static_cast<size_t>(sent);
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
  return std::nullopt;
}

std::optional<size_t> ReceiveWithoutWaiting(NativeSocket socket, char* data, size_t size) {
  const ssize_t got = ::recv(socket, data, size, MSG_DONTWAIT);
  // recv gives 0 when the peer has closed its side, which must not look like "nothing now", so it
  // falls through to nullopt.
  if (got > 0) return static_cast<size_t>(got);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  return std::nullopt;
}

NativeSocket TakeFromAsio(boost::asio::ip::tcp::socket& socket, boost::system::error_code& ec) {
  return socket.release(ec);
}

bool ReserveDescriptors(size_t count, std::string* error) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= count) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < count) {
    *error = std::to_string(count) + " open files are needed and only " +
             std::to_string(limit.rlim_max) + " are allowed (ulimit -Hn)";
    return false;
  }
  // Only the soft limit moves; the hard limit goes back to the kernel as it was read.
  limit.rlim_cur = count;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    *error = "cannot raise the open files limit to " + std::to_string(count);
    return false;
  }
  return true;
}

void CloseSocket(NativeSocket socket) {
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

}  // namespace varkel::host::server
