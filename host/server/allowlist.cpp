#include "host/server/allowlist.h"

#include <boost/asio/ip/address.hpp>

#include "host/server/origin_policy.h"
#include "host/server/settings.h"

namespace varkel::host {

bool IsPlainHttpOffLoopback(std::string_view origin) {
  constexpr std::string_view kScheme = "http://";
  if (!origin.starts_with(kScheme)) return false;
  auto host = origin.substr(kScheme.size());
  if (host.starts_with('[')) {
    host = host.substr(1, host.find(']') - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host == "localhost") return false;
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(host), ec);
  return ec || !address.is_loopback();
}

std::optional<Allowlist> JudgeOrigins(const std::vector<OriginPlace>& places, std::string* error) {
  Allowlist list;
  const auto canonical = [&](const std::string& text, const std::string& from) {
    auto origin = CanonicalOrigin(text);
    if (!origin) *error = from + ": not an origin (scheme://host[:port]): " + text;
    return origin;
  };
  for (const auto& place : places) {
    for (const auto& text : place.allow) {
      auto origin = canonical(text, place.from);
      if (!origin) return std::nullopt;
      if (IsPlainHttpOffLoopback(*origin)) {
        list.refused.push_back(
            {*origin, place.from,
             "plain http off loopback: anyone on the network path can change the page's script "
             "and read the PIN typed into it (serve it over https, or allow it with "
             "allowInsecureHttpOrigins or --allow-insecure-http-origin to take that risk)"});
      } else {
        list.allowed.push_back({*origin, place.from, false});
      }
    }
    for (const auto& text : place.allowInsecureHttp) {
      auto origin = canonical(text, place.from);
      if (!origin) return std::nullopt;
      list.allowed.push_back({*origin, place.from, IsPlainHttpOffLoopback(*origin)});
    }
  }
  return list;
}

std::optional<Allowlist> BuildAllowlist(const OriginOptions& options, std::string* error) {
  auto settings = AllSettings(error);
  if (!settings) return std::nullopt;
  std::vector<OriginPlace> places;
  for (auto& place : *settings) {
    places.push_back({place.from, std::move(place.settings.allowOrigins),
                      std::move(place.settings.allowInsecureHttpOrigins)});
  }
  places.push_back({"--allow-origin", options.allow, {}});
  places.push_back({"--allow-insecure-http-origin", {}, options.allowInsecureHttp});
  return JudgeOrigins(places, error);
}

boost::json::object AllowlistJson(const Allowlist& list) {
  boost::json::array allowed, refused;
  for (const auto& entry : list.allowed) {
    allowed.push_back(
        {{"origin", entry.origin}, {"from", entry.from}, {"insecure", entry.insecure}});
  }
  for (const auto& entry : list.refused) {
    refused.push_back({{"origin", entry.origin}, {"from", entry.from}, {"why", entry.why}});
  }
  return {{"allowed", std::move(allowed)}, {"refused", std::move(refused)}};
}

Allowlist AllowlistFromJson(const boost::json::value& json) {
  Allowlist list;
  const auto text = [](const boost::json::object& entry, const char* key) {
    const auto* value = entry.if_contains(key);
    return value && value->is_string() ? std::string(value->as_string()) : std::string();
  };
  const auto* object = json.if_object();
  if (!object) return list;
  for (const char* key : {"allowed", "refused"}) {
    const auto* entries = object->if_contains(key);
    if (!entries || !entries->is_array()) continue;
    for (const auto& entry : entries->as_array()) {
      if (!entry.is_object()) continue;
      const auto& fields = entry.as_object();
      if (key == std::string_view("allowed")) {
        const auto* insecure = fields.if_contains("insecure");
        list.allowed.push_back({text(fields, "origin"), text(fields, "from"),
                                insecure && insecure->is_bool() && insecure->as_bool()});
      } else {
        list.refused.push_back({text(fields, "origin"), text(fields, "from"), text(fields, "why")});
      }
    }
  }
  return list;
}

void LogAllowlistWarnings(const Allowlist& list, std::ostream& log) {
  for (const auto& refused : list.refused) {
    log << "varkel-host: not allowing " << refused.origin << " (from " << refused.from
        << "): " << refused.why << std::endl;
  }
  for (const auto& allowed : list.allowed) {
    if (!allowed.insecure) continue;
    log << "varkel-host: warning: allowing plain-http " << allowed.origin << " (from "
        << allowed.from
        << ") as asked: anyone on the network path can change its pages' script and read "
           "the PINs typed into them"
        << std::endl;
  }
}

}  // namespace varkel::host
