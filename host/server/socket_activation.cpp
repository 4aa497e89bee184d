/*
 * Takes over a listening socket that systemd opened and wraps it for Asio. ActivatedListener runs
 * first and yields a descriptor, -1 for an ordinary start, or an error; only a real descriptor is
 * meant for AcceptorOf, which reads the family from the socket and hands it to an acceptor.
 */
#include "host/server/socket_activation.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>

#include <cstring>

namespace varkel::host {

std::optional<int> ActivatedListener(std::string* error) {
  // Unsets LISTEN_FDS and LISTEN_PID, so nothing we start takes them too.
  const int count = sd_listen_fds(1);
  if (count == 0) return -1;
  if (count < 0) {
    *error = std::string("socket activation: ") + std::strerror(-count);
    return std::nullopt;
  }
  if (count > 1) {
    *error = "socket activation: " + std::to_string(count) +
             " sockets were handed over; the host listens on one";
    return std::nullopt;
  }
  // Descriptors handed over are numbered from here, so with a count of 1 this is the only one.
  const int fd = SD_LISTEN_FDS_START;
  // AF_UNSPEC: IPv4 or IPv6, nothing else (a Unix socket has no loopback).
  if (sd_is_socket_inet(fd, AF_UNSPEC, SOCK_STREAM, 1, 0) <= 0) {
    *error = "socket activation: the socket handed over is not a listening TCP socket";
    return std::nullopt;
  }
  // Keeps the listener from passing to any program this process executes later.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

std::optional<boost::asio::ip::tcp::acceptor> AcceptorOf(boost::asio::io_context& io, int listener,
                                                         std::string* error) {
  using tcp = boost::asio::ip::tcp;
  // sockaddr_storage has room for an address of either family, which is not known before the call.
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    *error = "the listening socket handed over is no socket";
    return std::nullopt;
  }
  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  // Asio cannot tell the protocol from a bare descriptor, so it is named here from the socket's
  // own address.
  acceptor.assign(address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), listener, ec);
  if (ec) {
    *error = "cannot take the listening socket handed over: " + ec.message();
    return std::nullopt;
  }
  return acceptor;
}

}  // namespace varkel::host
