// What a WebSocket server makes of a page's bytes after the upgrade, in a
// form both readers of websocket_frames_fuzz report: Beast's reader as a
// server that took the upgrade, built without the fuzzer's coverage, so that
// the fuzzer steers by our reader alone.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varkel::fuzz {

struct Message {
  bool text = false;
  bool oversized = false;
  std::string bytes;
  bool operator==(const Message&) const = default;
};

// How the bytes end: more needed, the page's close (its code, 0 for none),
// or a failure with the code the server sends.
struct Outcome {
  std::vector<Message> messages;
  enum class End { kNeedMore, kClose, kFailed } end = End::kNeedMore;
  uint16_t code = 0;
  bool operator==(const Outcome&) const = default;
};

// Beast's reading of the bytes, messages kept whole up to messageLimit;
// *error is the error its reading ended with.
Outcome ReadWithBeast(std::string_view bytes, size_t messageLimit,
                      boost::system::error_code* error);

}  // namespace varkel::fuzz
