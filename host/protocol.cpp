#include "host/protocol.h"

#include <limits>

#include "control/version.h"
#include "host/message_text.h"
#include "host/variant_json.h"
#include "host/wipe.h"

namespace varkel::host {

namespace json = boost::json;

namespace {

bool UsableId(const json::value& id) {
  return id.is_number() || (id.is_string() && id.get_string().size() <= kMaxIdBytes);
}

}  // namespace

bool ParseMethodCall(std::string_view text, MethodCall* call, json::value* id, std::string* error) {
  *id = nullptr;
  json::error_code ec;
  json::value message = ParseMessageText(text, ec);
  // The arguments move out below; whatever else the message held goes wiped.
  struct WipeOnReturn {
    json::value& message;
    ~WipeOnReturn() { Wipe(message); }
  } wipe{message};
  if (ec) {
    *id = IdToAnswer(text);
    *error = "malformed JSON: " + ec.message();
    return false;
  }
  if (!message.is_object()) {
    *error = "a message must be a JSON object";
    return false;
  }
  json::object& object = message.get_object();
  const json::value* given = object.if_contains("id");
  if (!given || !UsableId(*given)) {
    *error = "a call needs an \"id\" that is a number or a string of at most " +
             std::to_string(kMaxIdBytes) + " bytes";
    return false;
  }
  *id = *given;
  const json::value* method = object.if_contains("method");
  const json::value* dispid = object.if_contains("dispid");
  if ((method != nullptr) == (dispid != nullptr)) {
    *error = "a call names its method by \"method\" or by \"dispid\"";
    return false;
  }
  if (method) {
    if (!method->is_string()) {
      *error = "\"method\" must be a string";
      return false;
    }
    call->method = FromUtf8(method->get_string());
  } else {
    const auto number = dispid->if_int64();
    if (!number || *number < std::numeric_limits<DISPID>::min() ||
        *number > std::numeric_limits<DISPID>::max()) {
      *error = "\"dispid\" must be a 32-bit integer";
      return false;
    }
    call->method = static_cast<DISPID>(*number);
  }
  call->args.clear();
  if (json::value* args = object.if_contains("args")) {
    if (!args->is_array()) {
      *error = "\"args\" must be an array";
      return false;
    }
    call->args = std::move(args->get_array());
  }
  call->id = *id;
  return true;
}

namespace {

// The session's choice alone (varkel session), when nobody reports more: the
// demo page shows how to work the simulated key only when it runs.
json::value DeviceJson() {
  const std::string device = SelectedDevice();
  if (device.empty()) return nullptr;
  return json::object{{"name", device}};
}

}  // namespace

json::value IdToAnswer(std::string_view text) {
  json::value id = FindMessageId(text);
  return UsableId(id) ? id : json::value(nullptr);
}

std::string HelloMessage(const ProtocolLimits& limits, const json::object& device) {
  return json::serialize(json::object{{"hello",
                                       {{"protocol", kProtocolVersion},
                                        {"version", ToUtf8(kLibVersion)},
                                        {"maxMessageBytes", limits.maxMessageBytes},
                                        {"device", device.empty() ? DeviceJson() : device}}}});
}

std::string ResultMessage(const json::value& id, OleStringView result) {
  return json::serialize(json::object{{"id", id}, {"result", ToUtf8(result)}});
}

std::string ErrorMessage(const json::value& id, HRESULT hr, std::string_view message) {
  return json::serialize(json::object{{"id", id}, {"error", ErrorJson(hr, message)}});
}

// For messages that never became a call; the id is null when none could be read.
std::string ProtocolErrorMessage(const json::value& id, std::string_view message) {
  return ErrorMessage(id, E_INVALIDARG, message);
}

// Carries seq where an answer carries an id, so the two cannot be confused.
std::string PageCallMessage(std::string_view function, uint64_t seq, json::array args) {
  return json::serialize(json::object{{"call", function}, {"seq", seq}, {"args", std::move(args)}});
}

std::string NoticeMessage(const Notice& notice) {
  return json::serialize(
      json::object{{"notice", {{"caption", notice.caption}, {"text", notice.text}}}});
}

}  // namespace varkel::host
