#include "host/native_messaging_session.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <istream>
#include <ostream>
#include <streambuf>

#include "base/wiped.h"
#include "host/protocol.h"
#include "host/stdio_session.h"
#include "host/wipe.h"

namespace varkel::host {

namespace {

namespace json = boost::json;

}  // namespace

bool ReadFrame(std::streambuf& in, size_t limit, std::string* message, bool* oversized) {
  message->clear();
  *oversized = false;
  std::array<char, sizeof(uint32_t)> header;
  if (in.sgetn(header.data(), header.size()) != static_cast<std::streamsize>(header.size())) {
    return false;
  }
  uint32_t length = 0;
  std::memcpy(&length, header.data(), sizeof length);
  if (length > kMaxMessageFromBrowser) return false;
  const size_t kept = std::min<size_t>(length, limit);
  message->resize(kept);
  if (in.sgetn(message->data(), static_cast<std::streamsize>(kept)) !=
      static_cast<std::streamsize>(kept)) {
    Wipe(*message);
    return false;
  }
  if (length > kept) {
    *oversized = true;
    // What is dropped may hold a PIN as well.
    SecureBytes<4096> drop;
    for (size_t left = length - kept; left > 0;) {
      const auto n = in.sgetn(reinterpret_cast<char*>(drop->data()),
                              static_cast<std::streamsize>(std::min(left, drop->size())));
      if (n <= 0) {
        Wipe(*message);
        return false;
      }
      left -= static_cast<size_t>(n);
    }
  }
  return true;
}

namespace {

void WriteFrame(std::ostream& out, std::string_view message) {
  const std::string frame = FrameForBrowser(message);
  out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
  out.flush();
}

// The origin of the extension's first message; empty when it names none.
std::string ReportedOrigin(const std::string& message) {
  boost::system::error_code ec;
  const json::value value = json::parse(message, ec);
  if (ec || !value.is_object()) return {};
  const json::value* origin = value.as_object().if_contains("origin");
  return origin && origin->is_string() ? std::string(origin->as_string()) : std::string();
}

}  // namespace

std::string FrameForBrowser(std::string_view message) {
  std::string replaced;
  if (message.size() > kMaxMessageToBrowser) {
    boost::system::error_code ec;
    const json::value value = json::parse(message, ec);
    const json::value* id =
        !ec && value.is_object() ? value.as_object().if_contains("id") : nullptr;
    replaced =
        ErrorMessage(id ? *id : json::value(nullptr), E_OUTOFMEMORY,
                     "the answer is longer than the " + std::to_string(kMaxMessageToBrowser) +
                         " bytes a browser takes from its native host");
    message = replaced;
  }
  const auto length = static_cast<uint32_t>(message.size());
  std::string frame(sizeof length, '\0');
  std::memcpy(frame.data(), &length, sizeof length);
  frame.append(message);
  return frame;
}

int ServeNativeMessaging(PageHost& host, std::istream& in, std::ostream& out,
                         const OriginCheck& allowed) {
  std::string first;
  bool oversized = false;
  if (!ReadFrame(*in.rdbuf(), host.limits.maxMessageBytes, &first, &oversized)) return 0;
  const std::string origin = oversized ? std::string() : ReportedOrigin(first);
  if (origin.empty() || !allowed(origin)) {
    json::object refused{{"origin", origin.empty() ? json::value(nullptr) : json::value(origin)}};
    WriteFrame(out, json::serialize(json::object{{"refused", std::move(refused)}}));
    std::cerr << "varkel-host: refused a page from origin " << (origin.empty() ? "(none)" : origin)
              << std::endl;
    return 1;
  }
  return ServeMessages(
      host,
      [&in](size_t limit, std::string* message, bool* tooLong) {
        return ReadFrame(*in.rdbuf(), limit, message, tooLong);
      },
      [&out](const std::string& message) { WriteFrame(out, message); });
}

}  // namespace varkel::host
