#include "host/native_messaging_session.h"

#include <cstdint>
#include <cstring>
#include <iostream>

#include "base/wiped.h"
#include "host/protocol.h"
#include "host/stdio_session.h"
#include "host/stream_framing.h"

namespace varkel::host {

namespace {

namespace json = boost::json;

void WriteFrame(StreamHandle out, std::string_view message) {
  const std::string frame = FrameForBrowser(message);
  WriteAll(out, frame);
}

// The origin of the extension's first message, read whole before any control
// is made (and no byte past it, which is the page's thread's to read); empty
// when it names none. False when the input ends first or is not framed.
bool ReadReportedOrigin(StreamHandle in, size_t limit, std::string* origin) {
  uint32_t length = 0;
  if (!ReadExactly(in, reinterpret_cast<char*>(&length), sizeof length)) return false;
  if (length > kMaxMessageFromBrowser) return false;
  // A longer one names no origin; the page is refused and ends.
  if (length > limit) return true;
  Wiped<std::string> message(std::string(length, '\0'));
  if (!ReadExactly(in, message->data(), length)) return false;
  boost::system::error_code ec;
  const json::value value = json::parse(*message, ec);
  if (ec || !value.is_object()) return true;
  const json::value* reported = value.as_object().if_contains("origin");
  if (reported && reported->is_string()) *origin = reported->as_string();
  return true;
}

}  // namespace

std::string FrameForBrowser(std::string_view message) {
  std::string replaced;
  if (message.size() > kMaxMessageToBrowser) {
    boost::system::error_code ec;
    // Parsed only to recover the id, so that the page can match the error to its call; without one
    // the error carries null.
    const json::value value = json::parse(message, ec);
    const json::value* id =
        !ec && value.is_object() ? value.as_object().if_contains("id") : nullptr;
    replaced =
        ErrorMessage(id ? *id : json::value(nullptr), E_OUTOFMEMORY,
                     "the answer is longer than the " + std::to_string(kMaxMessageToBrowser) +
                         " bytes a browser takes from its native host");
    // `message` is a view, so `replaced` is declared outside this block to stay alive until the
    // frame is built.
    message = replaced;
  }
  const auto length = static_cast<uint32_t>(message.size());
  std::string frame(sizeof length, '\0');
  std::memcpy(frame.data(), &length, sizeof length);
  frame.append(message);
  return frame;
}

int ServeNativeMessaging(PageHost& host, StreamHandle in, StreamHandle out,
                         const OriginCheck& allowed) {
  std::string origin;
  if (!ReadReportedOrigin(in, host.limits.maxMessageBytes, &origin)) return 0;
  if (origin.empty() || !allowed(origin)) {
    json::object refused{{"origin", origin.empty() ? json::value(nullptr) : json::value(origin)}};
    WriteFrame(out, json::serialize(json::object{{"refused", std::move(refused)}}));
    std::cerr << "varkel-host: refused a page from origin " << (origin.empty() ? "(none)" : origin)
              << std::endl;
    return 1;
  }
  return ServeMessages(host, in, std::make_unique<NativeFraming>(host.limits.maxMessageBytes),
                       [out](std::string_view message) { WriteFrame(out, message); });
}

}  // namespace varkel::host
