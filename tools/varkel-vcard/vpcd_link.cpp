#include "vpcd_link.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "base/wiped.h"

namespace varkel::vcard {

namespace {

constexpr uint8_t kPowerOff = 0;
constexpr uint8_t kPowerOn = 1;
constexpr uint8_t kReset = 2;
constexpr uint8_t kGetAtr = 4;

enum class IoEnd { kDone, kClosed, kClosedInside, kStopped, kError };

// vpcd waits for each answer before it sends the next frame, so a delayed
// acknowledgement would hold every exchange up by tens of milliseconds: the
// quick-ack mode, which the kernel leaves on its own, is set again after
// every read.
IoEnd ReadExactly(int socket, int stopFd, uint8_t* into, size_t size) {
  size_t done = 0;
  while (done < size) {
    pollfd fds[2] = {{socket, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return IoEnd::kError;
    }
    if (fds[1].revents) return IoEnd::kStopped;
    ssize_t got = recv(socket, into + done, size - done, 0);
    const bool closed = got == 0 || (got < 0 && errno == ECONNRESET);
    if (closed) return done == 0 ? IoEnd::kClosed : IoEnd::kClosedInside;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return IoEnd::kError;
    }
    int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    done += static_cast<size_t>(got);
  }
  return IoEnd::kDone;
}

IoEnd SendFrame(int socket, const std::vector<uint8_t>& payload) {
  if (payload.size() > 0xFFFF) return IoEnd::kError;
  // Length and payload in one write, so they leave in one segment.
  Wiped frame(std::vector<uint8_t>(2 + payload.size()));
  uint8_t* bytes = frame->data();
  bytes[0] = static_cast<uint8_t>(payload.size() >> 8);
  bytes[1] = static_cast<uint8_t>(payload.size());
  if (!payload.empty()) std::memcpy(bytes + 2, payload.data(), payload.size());
  size_t done = 0;
  while (done < frame->size()) {
    ssize_t sent = send(socket, frame->data() + done, frame->size() - done, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno == EPIPE || errno == ECONNRESET ? IoEnd::kClosed : IoEnd::kError;
    }
    done += static_cast<size_t>(sent);
  }
  return IoEnd::kDone;
}

ServeEnd EndOf(IoEnd end) {
  switch (end) {
    case IoEnd::kClosed:
      return ServeEnd::kPeerClosed;
    case IoEnd::kClosedInside:
      return ServeEnd::kBrokenFrame;
    case IoEnd::kStopped:
      return ServeEnd::kStopped;
    default:
      return ServeEnd::kSocketError;
  }
}

}  // namespace

std::optional<std::vector<uint8_t>> Answer(token::SimCard& card, std::span<const uint8_t> payload) {
  if (payload.empty()) return std::nullopt;
  if (payload.size() == 1) {
    switch (payload[0]) {
      case kPowerOff:
      case kPowerOn:
      case kReset:
        // Each is the start of a new card session.
        card.Reset();
        return std::nullopt;
      case kGetAtr:
        return card.Atr();
      default:
        return std::nullopt;
    }
  }
  std::vector<uint8_t> answer = card.Transmit(payload);
  // The length field cannot say more; no card answers that much.
  if (answer.size() > 0xFFFF) answer = {0x6F, 0x00};
  return answer;
}

ServeEnd Serve(int socket, int stopFd, token::SimCard& card) {
  for (;;) {
    uint8_t header[2];
    IoEnd read = ReadExactly(socket, stopFd, header, sizeof header);
    if (read != IoEnd::kDone) return EndOf(read);
    // Frames may carry PIN codes; they are wiped once handled.
    Wiped payload(std::vector<uint8_t>(static_cast<size_t>(header[0]) << 8 | header[1]));
    read = ReadExactly(socket, stopFd, payload->data(), payload->size());
    if (read == IoEnd::kClosed) return ServeEnd::kBrokenFrame;
    if (read != IoEnd::kDone) return EndOf(read);
    auto answer = Answer(card, *payload);
    if (!answer) continue;
    const Wiped frame(std::move(*answer));
    IoEnd sent = SendFrame(socket, *frame);
    if (sent != IoEnd::kDone) return EndOf(sent);
  }
}

int ConnectToVpcd(const std::string& host, uint16_t port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failed != 0) {
    *error = "cannot resolve " + host + ": " + gai_strerror(failed);
    return -1;
  }
  int socketFd = -1;
  *error = "no address for " + host;
  for (addrinfo* address = found; address; address = address->ai_next) {
    socketFd =
        socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (socketFd < 0) continue;
    if (connect(socketFd, address->ai_addr, address->ai_addrlen) == 0) break;
    *error = "cannot connect to vpcd at " + host + ":" + service + ": " + std::strerror(errno);
    close(socketFd);
    socketFd = -1;
  }
  freeaddrinfo(found);
  if (socketFd >= 0) {
    int on = 1;
    setsockopt(socketFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(socketFd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  }
  return socketFd;
}

}  // namespace varkel::vcard
