// The page protocol (version 1): one JSON object per WebSocket text frame or
// per line on stdin/stdout.
//   page -> host  {"id":1,"method":"OrvSHA1","args":["abc",3]}
//                 {"id":2,"dispid":9,"args":["abc",3]}
//   host -> page  {"hello":{"protocol":1,"version":"1.0.0.3","maxMessageBytes":4194304,
//                  "device":{"name":"sim","path":...,"chosenBy":"flag","loads":true}}}
//                 (varkel-host's report; device {"name":"sim"} or null: a session's
//                 choice alone)
//                 first (a page sends no longer message), or
//                 {"id":null,"error":{...}} when the page gets no control
//                 {"id":1,"result":"A999..."}
//                 {"id":2,"error":{"hresult":"0x8002000E","name":"DISP_E_BADPARAMCOUNT",...}}
//                 {"call":"DevChangeEvent","seq":7,"args":["insert","Reader 0"]}
//                 {"notice":{"caption":"Error","text":"..."}}
// A message that is not a call (malformed, oversized, ill-formed) is answered
// with an E_INVALIDARG error, under its id when it has a usable one.
#pragma once

#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/module_client.h"
#include "host/page/notices.h"
#include "host/wipe.h"
#include "platform/com.h"

namespace varkel::host {

constexpr int kProtocolVersion = 1;

// The longest string a call's id may be. An answer repeats its id, and a
// browser takes at most 1 MiB from a native host: a longer id is no id.
constexpr size_t kMaxIdBytes = 256;

struct ProtocolLimits {
  // Bytes of one message from the page; larger ones are refused unread.
  // Room for a digest of a few MiB of text; announced in the greeting.
  size_t maxMessageBytes = 4 * 1024 * 1024;
  // Calls of one page accepted and not yet answered; the transport stops
  // reading while a page has this many, or their text passes
  // maxMessageBytes, which bounds what a page's calls hold at once.
  size_t maxCallsInFlight = 64;
};

struct MethodCall {
  boost::json::value id;
  MethodName method;
  boost::json::array args = boost::json::array(WipingStorage());
};

// One message of the page. False with *error set for anything that is not a
// call; *id is then the message's id when it had a usable one, else null.
bool ParseMethodCall(std::string_view text, MethodCall* call, boost::json::value* id,
                     std::string* error);

// The id a message that is no call is answered under: its top-level id when
// that can be read and is usable, else null.
boost::json::value IdToAnswer(std::string_view text);

// device: the host's device library (DeviceJson of device_report.h); empty:
// the session's choice alone.
std::string HelloMessage(const ProtocolLimits& limits, const boost::json::object& device = {});
std::string ResultMessage(const boost::json::value& id, OleStringView result);
std::string ErrorMessage(const boost::json::value& id, HRESULT hr, std::string_view message);
std::string ProtocolErrorMessage(const boost::json::value& id, std::string_view message);
std::string PageCallMessage(std::string_view function, uint64_t seq, boost::json::array args);
std::string NoticeMessage(const Notice& notice);

}  // namespace varkel::host
