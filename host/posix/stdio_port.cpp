#include "host/stdio_port.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "base/wiped.h"
#include "platform/apartment.h"

namespace varkel::host {

namespace {

constexpr size_t kReadChunk = 64 * 1024;

// Waits on the descriptor in the apartment's own wait (poll, which takes a
// pipe or a terminal as it takes a socket) and reads it there: once a
// piece when poll says so, so the descriptor stays in the blocking mode it
// shares with whoever started us.
class PolledInput final : public InputReader {
 public:
  PolledInput(int in, Take take, Apartment& apartment)
      : in_(in), take_(std::move(take)), apartment_(apartment) {}
  ~PolledInput() override {
    if (watched_) apartment_.UnwatchSocket();
  }

  bool Watch() {
    watched_ = apartment_.WatchSocket(in_, [this](unsigned) { Ready(); });
    return watched_;
  }

  void Pause() override {
    paused_ = true;
    if (watched_) apartment_.WantSocket(0);
  }
  void Resume() override {
    if (!std::exchange(paused_, false)) return;
    Offer();
    if (watched_ && !paused_) apartment_.WantSocket(Apartment::kReadable);
  }

 private:
  void Ready() {
    if (paused_) return;
    if (from_ == to_) {
      const ssize_t n = ::read(in_, buffer_->data(), buffer_->size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
      if (n <= 0) return Ended();
      from_ = 0;
      to_ = static_cast<size_t>(n);
    }
    Offer();
  }

  void Offer() {
    char* bytes = reinterpret_cast<char*>(buffer_->data());
    while (from_ < to_ && !paused_) {
      const size_t used = std::min(take_({bytes + from_, to_ - from_}), to_ - from_);
      if (used == 0) Pause();
      SecureWipe(bytes + from_, used);
      from_ += used;
    }
  }

  // Nothing of this is touched after the end is told: Take may destroy it.
  void Ended() {
    apartment_.UnwatchSocket();
    watched_ = false;
    take_({});
  }

  const int in_;
  const Take take_;
  Apartment& apartment_;
  bool watched_ = false;
  bool paused_ = false;
  SecureBytes<kReadChunk> buffer_;
  size_t from_ = 0, to_ = 0;  // what was read and not used yet
};

}  // namespace

StreamHandle StandardInput() {
  return STDIN_FILENO;
}

StreamHandle StandardOutput() {
  return STDOUT_FILENO;
}

bool ReadExactly(StreamHandle in, char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(in, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd wait{in, POLLIN, 0};
      ::poll(&wait, 1, -1);
      continue;
    }
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(StreamHandle out, std::string_view first, std::string_view second) {
  iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                    {const_cast<char*>(second.data()), second.size()}};
  iovec* part = parts;
  int count = 2;
  while (count > 0) {
    if (part->iov_len == 0) {
      ++part;
      --count;
      continue;
    }
    const ssize_t n = ::writev(out, part, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // Whoever shares the descriptor made it non-blocking.
      pollfd wait{out, POLLOUT, 0};
      ::poll(&wait, 1, -1);
      continue;
    }
    if (n < 0) return false;
    for (auto left = static_cast<size_t>(n); left > 0 && count > 0;) {
      const size_t taken = std::min(left, part->iov_len);
      part->iov_base = static_cast<char*>(part->iov_base) + taken;
      part->iov_len -= taken;
      left -= taken;
      if (part->iov_len == 0) {
        ++part;
        --count;
      }
    }
  }
  return true;
}

std::unique_ptr<InputReader> InputReader::Start(StreamHandle in, Take take) {
  Apartment* apartment = Apartment::Current();
  if (!apartment) return nullptr;
  auto reader = std::make_unique<PolledInput>(in, std::move(take), *apartment);
  if (!reader->Watch()) return nullptr;
  return reader;
}

}  // namespace varkel::host
