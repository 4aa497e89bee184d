#include <io.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/wiped.h"
#include "host/stdio_port.h"
#include "platform/apartment.h"

namespace varkel::host {

namespace {

constexpr DWORD kReadChunk = 64 * 1024;

class ThreadedInput;

// What the reading thread and the page's thread share.
struct Handover {
  std::mutex lock;
  std::condition_variable used;
  ThreadedInput* reader = nullptr;  // null once the page stopped reading
  const char* piece = nullptr;
  size_t size = 0;
  bool offered = false;  // the page's thread has a piece to use
};

// A thread of its own waits in ReadFile and hands each piece to the page's
// thread, then waits until that thread has used it all.
class ThreadedInput final : public InputReader {
 public:
  ThreadedInput(Take take, std::shared_ptr<Handover> handover)
      : take_(std::move(take)), handover_(std::move(handover)) {}
  ~ThreadedInput() override {
    std::lock_guard guard(handover_->lock);
    handover_->reader = nullptr;
    handover_->used.notify_all();
  }

  void Pause() override { paused_ = true; }
  void Resume() override {
    if (std::exchange(paused_, false)) Offer();
  }

  // On the page's thread, for the piece at hand.
  void Offer() {
    const char* piece;
    size_t size;
    {
      std::lock_guard guard(handover_->lock);
      if (!handover_->offered) return;
      piece = handover_->piece;
      size = handover_->size;
    }
    // Nothing of this is touched after the end is told: Take may destroy it.
    if (size == 0) return void(take_({}));
    while (from_ < size && !paused_) {
      const size_t used = std::min(take_({piece + from_, size - from_}), size - from_);
      if (used == 0) Pause();
      from_ += used;
    }
    if (from_ < size) return;
    from_ = 0;
    std::lock_guard guard(handover_->lock);
    handover_->offered = false;
    handover_->used.notify_all();
  }

 private:
  const Take take_;
  const std::shared_ptr<Handover> handover_;
  bool paused_ = false;
  size_t from_ = 0;  // of the piece at hand
};

void ReadPieces(HANDLE in, Apartment* apartment, std::shared_ptr<Handover> handover) {
  SecureBytes<kReadChunk> buffer;
  for (bool more = true; more;) {
    DWORD n = 0;
    // A pipe's end is a failure (ERROR_BROKEN_PIPE), a file's a read of 0.
    if (!ReadFile(in, buffer->data(), kReadChunk, &n, nullptr)) n = 0;
    more = n > 0;
    std::unique_lock guard(handover->lock);
    // The page's apartment lives as long as its reader does.
    if (!handover->reader) break;
    handover->piece = reinterpret_cast<const char*>(buffer->data());
    handover->size = n;
    handover->offered = true;
    if (!apartment->Post([handover] {
          ThreadedInput* reader;
          {
            std::lock_guard taking(handover->lock);
            reader = handover->reader;
          }
          if (reader) reader->Offer();
        })) {
      break;
    }
    handover->used.wait(guard, [&] { return !handover->offered || !handover->reader; });
    handover->offered = false;
    SecureWipe(buffer->data(), n);
  }
}

}  // namespace

// The C runtime's: a program of the windows subsystem started from a console
// opens the console's streams there (console.h), which the process's
// standard handles do not follow.
StreamHandle StandardInput() {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin)));
}

StreamHandle StandardOutput() {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
}

bool ReadExactly(StreamHandle in, char* data, size_t size) {
  while (size > 0) {
    DWORD n = 0;
    if (!ReadFile(in, data, static_cast<DWORD>(std::min<size_t>(size, kReadChunk)), &n, nullptr) ||
        n == 0) {
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}

bool WriteAll(StreamHandle out, std::string_view first, std::string_view second) {
  for (std::string_view part : {first, second}) {
    while (!part.empty()) {
      DWORD n = 0;
      const auto chunk = static_cast<DWORD>(std::min<size_t>(part.size(), 1 << 20));
      if (!WriteFile(out, part.data(), chunk, &n, nullptr)) return false;
      part.remove_prefix(n);
    }
  }
  return true;
}

std::unique_ptr<InputReader> InputReader::Start(StreamHandle in, Take take) {
  Apartment* apartment = Apartment::Current();
  if (!apartment) return nullptr;
  auto handover = std::make_shared<Handover>();
  auto reader = std::make_unique<ThreadedInput>(std::move(take), handover);
  handover->reader = reader.get();
  try {
    // Not joined: it may wait for its pipe until the process ends.
    std::thread(ReadPieces, in, apartment, handover).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  return reader;
}

}  // namespace varkel::host
