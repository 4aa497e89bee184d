// varkel doctor's questions to the running host: its greeting, its device
// library and the key through it, and its allowlist as it runs.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <map>
#include <set>

#include "doctor_checks.h"
#include "host/server/loopback.h"
#include "host/server/origin_policy.h"
#include "host/server/settings.h"
#include "host/server/socket_owner.h"
#include "host_page.h"

namespace varkel::cli {

namespace json = boost::json;

namespace {

std::string Text(const json::object& object, const char* key) {
  const auto* value = object.if_contains(key);
  return value && value->is_string() ? std::string(value->as_string()) : std::string();
}

bool Answers(const boost::asio::ip::tcp::endpoint& endpoint) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(endpoint, ec);
  return !ec;
}

std::string ResultOf(HostPage& page, const char* method, json::array args, std::string* error) {
  auto answer = page.Call(method, std::move(args), error);
  if (!answer) return {};
  if (const auto* result = answer->if_contains("result"); result && result->is_string()) {
    return std::string(result->as_string());
  }
  *error = json::serialize(*answer);
  return {};
}

// The host's device library as its greeting tells it, against the one the
// settings name now.
bool CheckHostDevice(const json::object& hello, const host::DeviceReport& here, Report& report) {
  const auto* field = hello.if_contains("device");
  if (!field || !field->is_object()) {
    report.Note("host device",
                "the host does not say which device library it binds (an older "
                "varkel-host)");
    return true;
  }
  const auto& device = field->as_object();
  const std::string path = Text(device, "path"), by = Text(device, "chosenBy");
  const auto* loads = device.if_contains("loads");
  const std::string chooser = by == "flag"      ? "its --device"
                              : by == "setting" ? "a setting"
                                                : "the built-in name";
  if (!loads || !loads->is_bool() || !loads->as_bool()) {
    report.Fail("host device",
                (path.empty() ? Text(device, "name") : path) + " (chosen by " + chooser +
                    ") does not load in the running host: " + Text(device, "error"),
                by == "flag" ? "start varkel-host with a --device that loads (sim, pcsc or a path)"
                             : std::string("correct the device library, then ") + kRestartHost);
    return false;
  }
  if (by != "flag" && path != here.path) {
    report.Fail(
        "host device",
        "the running host binds " + path + " (" + chooser + "); the settings now name " + here.path,
        kRestartHost);
    return true;
  }
  report.Ok("host device", path + " (chosen by " + chooser + "), loads in the running host");
  return true;
}

// The key as a page of this host finds it.
void CheckKeyThroughHost(HostPage& page, const json::object& hello, const host::DeviceReport& here,
                         bool keyHere, Report& report) {
  std::string error;
  const std::string state = ResultOf(page, "GetDevState", {"0"}, &error);
  const std::string handle = error.empty() ? ResultOf(page, "OpenDevice", {0}, &error) : "";
  if (!error.empty()) {
    report.Fail("host key", "the host does not carry the call: " + error, kRestartHost);
    return;
  }
  if (handle != "FALSE" && !handle.empty()) {
    ResultOf(page, "CloseDevice", {handle}, &error);
    report.Ok("host key", "through the host GetDevState gives \"" + state +
                              "\" and OpenDevice opens the key (handle " + handle + ")");
    return;
  }
  std::string hostPath;
  if (const auto* device = hello.if_contains("device"); device && device->is_object()) {
    hostPath = Text(device->as_object(), "path");
  }
  const std::string text = "through the host GetDevState gives \"" + state +
                           "\" and OpenDevice gives \"FALSE\": its device library " +
                           (hostPath.empty() ? std::string("(not told)") : hostPath) +
                           " finds no key";
  if (keyHere && !hostPath.empty() && hostPath != here.path) {
    report.Fail("host key", text + ", while " + here.path + " finds one here",
                "start varkel-host on " + here.path +
                    " (drop its --device, or correct the "
                    "setting), then " +
                    kRestartHost);
  } else {
    report.Fail("host key", text, "insert the key");
  }
}

}  // namespace

RunningHost CheckHost(const std::string& address, const host::DeviceReport& here, bool keyHere,
                      Report& report) {
  RunningHost running;
  std::string error;
  const auto endpoint = host::ParseListenAddress(address, &error);
  if (!endpoint) {
    report.Fail("host", "--host " + address + ": " + error, "give a loopback address and port");
    return running;
  }
  if (!Answers(*endpoint)) {
    report.Fail("host", "nothing listens on " + address,
                "start it for your user: systemctl --user enable --now varkel-host.socket (or run "
                "varkel-host)");
    return running;
  }
  // Another user's host serves none of our pages.
  if (const auto owner = host::OwnerOfListener(*endpoint, &error);
      owner && !(*owner == host::CurrentUser())) {
    report.Fail("host", address + " is held by user " + owner->name + " (" + owner->id + ")",
                "on a shared machine use the browser extension (native messaging): see "
                "docs/security.md, Shared machines");
    return running;
  }
  auto page = HostPage::Connect(address, &error);
  if (!page) {
    report.Fail("host", error, "stop what listens on " + address + " and start varkel-host");
    return running;
  }
  if (page->protocol() != 1) {
    report.Fail("host",
                "varkel-host on " + address + " speaks protocol " +
                    std::to_string(page->protocol()) + "; varkel.js needs protocol 1",
                "install the same version of varkel-host and varkel.js");
    return running;
  }
  const std::string version = ResultOf(*page, "GetLibVersion", {}, &error);
  if (!error.empty()) {
    report.Fail("host", "varkel-host on " + address + " does not carry a call: " + error,
                kRestartHost);
    return running;
  }
  running.answers = true;
  report.Ok("host", "varkel-host " + page->version() + " on " + address +
                        ", protocol 1, a page call works");
  if (CheckHostDevice(page->hello(), here, report)) {
    CheckKeyThroughHost(*page, page->hello(), here, keyHere, report);
  }
  if (auto status = HostStatus(address, &error)) {
    running.origins = host::AllowlistFromJson(*status);
  } else {
    report.Note("host origins", error);
  }
  return running;
}

namespace {

// The settings files as they are now: each one's trouble reported, the
// origins of those that can be read judged as the host would.
std::optional<host::Allowlist> FilesNow(bool hostRuns, Report& report) {
  std::vector<host::OriginPlace> places;
  std::string error;
  const std::string stops =
      hostRuns ? "; varkel-host will not start again" : "; varkel-host will not start";
  for (const auto& path : host::SettingsPaths()) {
    auto settings = host::LoadHostSettings(path, &error);
    if (!settings) {
      report.Fail("settings", error + stops,
                  "correct the file (see " + path.string() +
                      ", {\"allowOrigins\":[\"https://intranet.example\"]}) or remove it");
      continue;
    }
    places.push_back({path.string(), std::move(settings->allowOrigins),
                      std::move(settings->allowInsecureHttpOrigins)});
  }
  auto files = host::JudgeOrigins(places, &error);
  if (!files) report.Fail("settings", error + stops, "correct the origin (scheme://host[:port])");
  return files;
}

bool FromAFile(const std::string& from) {
  return !from.starts_with("--") && from != "the host's own";
}

std::string Said(const std::string& from) {
  return from.starts_with("--") ? from + " of the running host" : from;
}

}  // namespace

void CheckOrigins(const std::string& address, const RunningHost& running, const std::string& origin,
                  Report& report) {
  const bool hostRuns = running.origins.has_value();
  const auto files = FilesNow(hostRuns, report);
  // What applies: the running host's list, else what the files would give.
  host::Allowlist applies;
  if (hostRuns) {
    applies = *running.origins;
  } else if (files) {
    applies = *files;
    std::string error;
    if (auto endpoint = host::ParseListenAddress(address, &error)) {
      const host::OriginPolicy ownOrigins(*endpoint);
      for (const auto& own : ownOrigins.Allowed()) {
        applies.allowed.insert(applies.allowed.begin(), {own, "the host's own", false});
      }
    }
  }
  for (const auto& entry : applies.allowed) {
    report.Ok("origin", entry.origin + " (from " + Said(entry.from) + ")" +
                            (entry.insecure ? ", plain http taken as a known risk" : ""));
  }
  for (const auto& entry : applies.refused) {
    report.Fail("origin",
                entry.origin + " (from " + Said(entry.from) + ") is refused: " + entry.why,
                "serve the page over https and list that origin, or move it to "
                "allowInsecureHttpOrigins in " +
                    entry.from);
  }
  // Files changed after the host started.
  if (hostRuns && files) {
    std::map<std::string, std::string> now, then;
    for (const auto& e : files->allowed) now.emplace(e.origin, e.from);
    for (const auto& e : files->refused) now.emplace(e.origin, e.from);
    for (const auto& e : running.origins->allowed)
      if (FromAFile(e.from)) then.emplace(e.origin, e.from);
    for (const auto& e : running.origins->refused)
      if (FromAFile(e.from)) then.emplace(e.origin, e.from);
    for (const auto& e : files->refused) {
      if (!then.count(e.origin)) {
        report.Fail("origin",
                    e.origin + " (from " + e.from +
                        ", added after the host started) "
                        "will be refused: " +
                        e.why,
                    "serve the page over https and list that origin, or move it to "
                    "allowInsecureHttpOrigins in " +
                        e.from + "; then " + kRestartHost);
      }
    }
    for (const auto& e : files->allowed) {
      if (!then.count(e.origin)) {
        report.Fail("origin",
                    e.origin + " is in " + e.from +
                        ", but the running host does not "
                        "have it: the file changed after the host started",
                    kRestartHost);
      }
    }
    for (const auto& [o, from] : then) {
      if (!now.count(o)) {
        report.Note("origin", o + ": the running host still allows it from " + from +
                                  ", which no longer lists it; " + kRestartHost);
      }
    }
  }
  if (origin.empty()) return;
  const auto canonical = host::CanonicalOrigin(origin);
  if (!canonical) {
    report.Fail("--origin", origin + " is no origin", "give scheme://host[:port], as a page's is");
    return;
  }
  const auto from = [&](const std::vector<host::ListedOrigin>& list) -> std::string {
    for (const auto& e : list)
      if (e.origin == *canonical) return e.from;
    return {};
  };
  if (!running.answers) {
    report.Note("--origin", *canonical + ": not tried, no host answers");
    return;
  }
  std::string error;
  int status = 0;
  if (HostPage::Connect(address, &error, *canonical, &status)) {
    const std::string by = hostRuns ? from(running.origins->allowed) : "";
    report.Ok("--origin", *canonical + ": the running host lets its pages in" +
                              (by.empty() ? "" : " (allowed by " + Said(by) + ")"));
    return;
  }
  if (status != 403) {
    report.Fail("--origin", *canonical + ": " + error, kRestartHost);
    return;
  }
  for (const auto& e : applies.refused) {
    if (e.origin == *canonical) {
      report.Fail("--origin",
                  *canonical +
                      ": the running host refuses its pages (403), refused "
                      "by the plain-http rule though " +
                      e.from + " lists it",
                  "serve the page over https, or move it to allowInsecureHttpOrigins");
      return;
    }
  }
  if (const std::string inFile = files ? from(files->allowed) : ""; !inFile.empty()) {
    report.Fail("--origin",
                *canonical + ": the running host refuses its pages (403); " + inFile +
                    " allows it since the host started",
                kRestartHost);
    return;
  }
  const auto paths = host::SettingsPaths();
  report.Fail("--origin",
              *canonical + ": the running host refuses its pages (403): no setting allows it",
              "add it to \"allowOrigins\" in " + paths.front().string() + " (every user)" +
                  (paths.size() > 1 ? " or " + paths.back().string() + " (yours)" : "") +
                  ", then " + kRestartHost);
}

}  // namespace varkel::cli
