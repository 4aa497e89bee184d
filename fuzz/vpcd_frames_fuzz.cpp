// What vpcd sends to varkel-vcard: length-prefixed frames over the socket,
// controls and commands, cut off anywhere. The link must end as the stream
// says (between frames: the peer closed; inside one: a broken frame) and
// answer each frame that wants an answer with one well-formed frame.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "scratch_token.h"
#include "vpcd_link.h"

namespace {

using varkel::vcard::ServeEnd;

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

struct Expected {
  ServeEnd end = ServeEnd::kPeerClosed;
  size_t answers = 0;
};

// Frames wanting an answer: a command (two bytes or more) or the ATR control.
Expected Walk(std::span<const uint8_t> stream) {
  Expected expected;
  while (!stream.empty()) {
    if (stream.size() < 2) return {ServeEnd::kBrokenFrame, expected.answers};
    const size_t length = static_cast<size_t>(stream[0]) << 8 | stream[1];
    if (stream.size() - 2 < length) return {ServeEnd::kBrokenFrame, expected.answers};
    const auto payload = stream.subspan(2, length);
    if (payload.size() >= 2 || (payload.size() == 1 && payload[0] == 4)) ++expected.answers;
    stream = stream.subspan(2 + length);
  }
  return expected;
}

// Answer frames as they came back; every byte must belong to a whole frame.
size_t CountFrames(std::span<const uint8_t> stream) {
  size_t frames = 0;
  while (!stream.empty()) {
    Check(stream.size() >= 2);
    const size_t length = static_cast<size_t>(stream[0]) << 8 | stream[1];
    Check(length >= 1 && stream.size() - 2 >= length);
    stream = stream.subspan(2 + length);
    ++frames;
  }
  return frames;
}

// vpcd's side: sends the stream, closes its sending half, reads every answer.
std::vector<uint8_t> PlayVpcd(int socket, std::span<const uint8_t> stream) {
  size_t done = 0;
  std::vector<uint8_t> answers;
  bool open = true;
  while (open) {
    pollfd fd{socket, static_cast<short>(POLLIN | (done < stream.size() ? POLLOUT : 0)), 0};
    poll(&fd, 1, -1);
    if (fd.revents & POLLOUT) {
      // Never blocks: the link may be busy sending answers we have yet to read.
      const ssize_t sent =
          send(socket, stream.data() + done, stream.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      Check(sent > 0 || errno == EAGAIN);
      if (sent > 0) done += static_cast<size_t>(sent);
      if (done == stream.size()) shutdown(socket, SHUT_WR);
    }
    if (fd.revents & (POLLIN | POLLHUP)) {
      uint8_t chunk[4096];
      const ssize_t got = recv(socket, chunk, sizeof chunk, 0);
      open = got > 0;
      if (open) answers.insert(answers.end(), chunk, chunk + got);
    }
  }
  return answers;
}

}  // namespace

// Memory is not made short here (failing_allocations.h): the card saves its
// image after each change, and libstdc++ ends the process when memory runs
// out while it lists the image's folder for stale temp files.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int neverStopped = eventfd(0, EFD_CLOEXEC);
  varkel::token::SimCard& card = varkel::fuzz::FreshScratchCard(0);
  int sockets[2];
  Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) == 0);
  const std::span<const uint8_t> stream(data, size);
  if (stream.empty()) shutdown(sockets[1], SHUT_WR);
  std::vector<uint8_t> answers;
  std::thread vpcd([&] { answers = PlayVpcd(sockets[1], stream); });
  const ServeEnd end = varkel::vcard::Serve(sockets[0], neverStopped, card);
  close(sockets[0]);
  vpcd.join();
  close(sockets[1]);

  const Expected expected = Walk(stream);
  Check(end == expected.end);
  Check(CountFrames(answers) == expected.answers);
  return 0;
}
