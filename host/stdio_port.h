// A page's pair of byte streams (standard input and output, or any pipes),
// served by the page's own thread as a WebSocket page serves its socket: it
// reads its input when its apartment's wait says so, runs the calls and
// writes the answers itself, so a call crosses no thread. Linux waits on the
// input's descriptor beside the page's queue. A Windows pipe cannot be waited
// on beside a thread's messages, so there a thread of its own reads it and
// hands each piece to the page's thread. Input is read unbuffered into one
// buffer that is wiped as it is used: no stream buffer keeps a copy of a PIN.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace varkel::host {

#ifdef _WIN32
using StreamHandle = HANDLE;
#else
using StreamHandle = int;
#endif

StreamHandle StandardInput();
StreamHandle StandardOutput();

// Waits for exactly `size` bytes; false at the end of the input or when it
// fails.
bool ReadExactly(StreamHandle in, char* data, size_t size);
// Writes both parts whole, waiting for room; false when the stream fails.
bool WriteAll(StreamHandle out, std::string_view first, std::string_view second = {});

// Reads a stream for the calling thread's apartment.
class InputReader {
 public:
  // On the apartment's thread: a piece that was read, of which it returns
  // how many bytes it used; what it leaves is offered again on Resume. An
  // empty piece: the input has ended or failed, and nothing more comes.
  using Take = std::function<size_t(std::string_view piece)>;

  // On an apartment's thread. Null when no wait can be made.
  static std::unique_ptr<InputReader> Start(StreamHandle in, Take take);
  // On the apartment's thread: stops reading. Windows' reading thread may
  // still wait for its pipe; what it reads then is dropped, wiped.
  virtual ~InputReader() = default;

  // On the apartment's thread, also from Take: no more pieces until Resume.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
};

}  // namespace varkel::host
