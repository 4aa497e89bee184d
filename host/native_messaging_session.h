// One page of a browser extension, on stdin/stdout in the browsers' native
// messaging framing: `varkel-host --native-messaging`, started by the browser.
//   each message: its length as a 32-bit integer in native byte order, then
//   that many bytes of UTF-8 JSON
//   extension -> host  {"origin":"https://intranet.example"}  first, once
//   then the page protocol unchanged, or, for an origin the host does not
//   allow, {"refused":{"origin":"https://..."}} and the end.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/page_session.h"
#include "host/stdio_port.h"
#include "host/stream_framing.h"

namespace varkel::host {

// Browsers end a native host that sends a longer message.
constexpr size_t kMaxMessageToBrowser = 1024 * 1024;

// The message framed for the browser. One longer than a browser takes
// becomes an error under the message's id.
std::string FrameForBrowser(std::string_view message);

// What the extension sends is cut into messages by NativeFraming
// (stream_framing.h).

// Whether pages of this origin (as the extension reports it) may use the key.
using OriginCheck = std::function<bool(std::string_view origin)>;

// Serves one page until the input ends. Returns the process exit status: 0,
// or 1 when the page was refused.
int ServeNativeMessaging(PageHost& host, StreamHandle in, StreamHandle out,
                         const OriginCheck& allowed);

}  // namespace varkel::host
