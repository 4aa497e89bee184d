// One page on a pair of streams: one JSON object a line (`varkel session`,
// `varkel-host --stdio`), or any other framing through ServeMessages.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "host/page_session.h"

namespace varkel::host {

// Serves one page until the input ends; calls already received still run and
// are answered. Returns the process exit status: 0, or 1 when the page was
// refused.
int ServeStdio(PageHost& host, std::istream& in, std::ostream& out);

// Reads the next message into *message, at most `limit` bytes; a longer one
// is dropped (*oversized). False at the end of the input.
using ReadMessage = std::function<bool(size_t limit, std::string* message, bool* oversized)>;
// Writes one message; called from any thread, one at a time.
using WriteMessage = std::function<void(const std::string& message)>;

// ServeStdio with the framing given.
int ServeMessages(PageHost& host, const ReadMessage& read, WriteMessage write);

}  // namespace varkel::host
