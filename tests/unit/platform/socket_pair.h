// A connected pair of stream sockets for the apartment's socket tests; the
// apartment watches the first. On Windows a loopback TCP pair.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/apartment.h"

#ifdef _WIN32
#include <winsock2.h>

struct SocketPair {
  SocketPair() {
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    fds[1] = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(::connect(fds[1], reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fds[0] = ::accept(listener, nullptr, nullptr);
    ::closesocket(listener);
    u_long nonBlocking = 1;
    ::ioctlsocket(fds[0], FIONBIO, &nonBlocking);
  }
  ~SocketPair() {
    for (SOCKET fd : fds) {
      if (fd != INVALID_SOCKET) ::closesocket(fd);
    }
    WSACleanup();
  }
  void Send(char c) const { EXPECT_EQ(::send(fds[1], &c, 1, 0), 1); }
  std::string Take() const {
    char buffer[16];
    const int n = ::recv(fds[0], buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  // The second end goes with a reset, as a page's connection breaks.
  void Break() {
    const linger now{1, 0};
    ::setsockopt(fds[1], SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now), sizeof now);
    ::closesocket(std::exchange(fds[1], INVALID_SOCKET));
  }
  SOCKET fds[2] = {INVALID_SOCKET, INVALID_SOCKET};
};
#else
#include <sys/socket.h>
#include <unistd.h>

struct SocketPair {
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void Send(char c) const { EXPECT_EQ(::send(fds[1], &c, 1, MSG_NOSIGNAL), 1); }
  std::string Take() const {
    char buffer[16];
    const ssize_t n = ::recv(fds[0], buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  void Break() { ::close(std::exchange(fds[1], -1)); }
  int fds[2] = {-1, -1};
};
#endif
