// One page of a browser extension, on stdin/stdout in the browsers' native
// messaging framing: `varkel-host --native-messaging`, started by the browser.
//   each message: its length as a 32-bit integer in native byte order, then
//   that many bytes of UTF-8 JSON
//   extension -> host  {"origin":"https://intranet.example"}  first, once
//   then the page protocol unchanged, or, for an origin the host does not
//   allow, {"refused":{"origin":"https://..."}} and the end.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "host/page_session.h"

namespace varkel::host {

// Browsers end a native host that sends a longer message.
constexpr size_t kMaxMessageToBrowser = 1024 * 1024;
// Browsers send no longer one; a longer length means the stream is not framed.
constexpr size_t kMaxMessageFromBrowser = 64 * 1024 * 1024;

// The message framed for the browser. One longer than a browser takes
// becomes an error under the message's id.
std::string FrameForBrowser(std::string_view message);

// Reads one message of at most `limit` bytes into *message; of a longer one
// the first `limit` bytes are kept, so that its refusal can carry its id,
// and the rest is dropped (*oversized). False at the end of the input, a cut
// message or a length no browser sends.
bool ReadFrame(std::streambuf& in, size_t limit, std::string* message, bool* oversized);

// Whether pages of this origin (as the extension reports it) may use the key.
using OriginCheck = std::function<bool(std::string_view origin)>;

// Serves one page until the input ends. Returns the process exit status: 0,
// or 1 when the page was refused.
int ServeNativeMessaging(PageHost& host, std::istream& in, std::ostream& out,
                         const OriginCheck& allowed);

}  // namespace varkel::host
