// One page on a pair of byte streams: one JSON object a line (`varkel
// session`, `varkel-host --stdio`), or any other framing through
// ServeMessages. The page's own thread reads the input, runs the calls and
// writes the answers (stdio_port.h); the caller's thread waits meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "host/page_session.h"
#include "host/stdio_port.h"
#include "host/stream_framing.h"

namespace varkel::host {

// Serves one page until the input ends; calls already received still run and
// are answered. Returns the process exit status: 0, or 1 when the page was
// refused.
int ServeStdio(PageHost& host, StreamHandle in, StreamHandle out);

// Writes one message to the page; called from any thread, one at a time.
using WriteMessage = std::function<void(std::string_view message)>;

// ServeStdio with the framing given.
int ServeMessages(PageHost& host, StreamHandle in, std::unique_ptr<MessageFraming> framing,
                  WriteMessage write);

}  // namespace varkel::host
