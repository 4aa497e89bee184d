// The one place that says which web origins may use the key, for every
// transport (the WebSocket, --native-messaging) and for varkel doctor:
// the administrator's settings, the user's, then the command line.
//
// A plain-http origin off loopback is refused where it is merely listed: a
// PIN typed into such a page travels in script that anyone on the network
// path can change. It is allowed only from the setting that names that risk
// (allowInsecureHttpOrigins, --allow-insecure-http-origin), with a warning.
// Plain http on loopback stays allowed, for development.
#pragma once

#include <boost/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace varkel::host {

struct OriginOptions {
  std::vector<std::string> allow;              // --allow-origin
  std::vector<std::string> allowInsecureHttp;  // --allow-insecure-http-origin
};

struct ListedOrigin {
  std::string origin;     // canonical
  std::string from;       // a path, a registry value or a command-line option
  bool insecure = false;  // plain http off loopback, allowed knowingly
};

struct RefusedOrigin {
  std::string origin;
  std::string from;
  std::string why;
};

struct Allowlist {
  std::vector<ListedOrigin> allowed;
  std::vector<RefusedOrigin> refused;
};

// True for http:// with a host other than localhost, 127.0.0.0/8 or [::1].
bool IsPlainHttpOffLoopback(std::string_view canonicalOrigin);

// The places as given (the settings, then options), judged. Nullopt with
// *error for a text that is no origin: a typo stops the host.
struct OriginPlace {
  std::string from;
  std::vector<std::string> allow;
  std::vector<std::string> allowInsecureHttp;
};
std::optional<Allowlist> JudgeOrigins(const std::vector<OriginPlace>& places, std::string* error);

// Every place as it is now: the settings (AllSettings), then the options.
std::optional<Allowlist> BuildAllowlist(const OriginOptions& options, std::string* error);

// {"allowed":[{"origin","from","insecure"}...],"refused":[{"origin","from","why"}...]}
// as the host's /status tells it; FromJson reads it back (varkel doctor).
boost::json::object AllowlistJson(const Allowlist& list);
Allowlist AllowlistFromJson(const boost::json::value& json);

// What the host says at start of what it refused and what it allows at risk.
void LogAllowlistWarnings(const Allowlist& list, std::ostream& log);

}  // namespace varkel::host
