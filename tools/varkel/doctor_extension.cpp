// varkel doctor on the extension's way to the host: each browser's native
// host manifest, and the administrator's policies where they can be read
// (force-install, the managed allowlist). The user's own list on the
// options page lives in the browser's profile database and is not read.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "doctor_checks.h"
#include "host/server/origin_policy.h"

namespace varkel::cli {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

struct Browser {
  const char* name;
  bool firefox;
  std::vector<std::string> programs;         // any of them: the browser is installed
  std::vector<std::string> manifestFolders;  // the system's, then the user's
  std::vector<std::string> policyFiles;      // a folder of *.json, or one policies.json
};

std::string Home() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  return xdg && *xdg ? std::string(xdg) : Home() + "/.config";
}

std::vector<Browser> Browsers() {
  return {
      {"Chromium",
       false,
       {"/usr/bin/chromium"},
       {"/etc/chromium/native-messaging-hosts", ConfigHome() + "/chromium/NativeMessagingHosts"},
       {"/etc/chromium/policies/managed"}},
      {"Google Chrome",
       false,
       {"/usr/bin/google-chrome", "/opt/google/chrome/chrome"},
       {"/etc/opt/chrome/native-messaging-hosts",
        ConfigHome() + "/google-chrome/NativeMessagingHosts"},
       {"/etc/opt/chrome/policies/managed"}},
      {"Firefox",
       true,
       {"/usr/bin/firefox", "/usr/bin/firefox-esr"},
       {"/usr/lib/mozilla/native-messaging-hosts", "/usr/lib64/mozilla/native-messaging-hosts",
        Home() + "/.mozilla/native-messaging-hosts"},
       {"/etc/firefox/policies/policies.json", "/usr/lib/firefox-esr/distribution/policies.json",
        "/usr/lib/firefox/distribution/policies.json"}},
  };
}

std::optional<json::value> ReadJson(const fs::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (!in || !(text << in.rdbuf())) {
    *error = path.string() + ": cannot be read";
    return std::nullopt;
  }
  json::error_code ec;
  auto value = json::parse(text.str(), ec);
  if (ec) {
    *error = path.string() + ": not JSON (" + ec.message() + ")";
    return std::nullopt;
  }
  return value;
}

const json::value* At(const json::value& root, std::initializer_list<const char*> keys) {
  const json::value* at = &root;
  for (const char* key : keys) {
    const auto* object = at->if_object();
    if (!object || !(at = object->if_contains(key))) return nullptr;
  }
  return at;
}

bool Lists(const json::value* list, const std::string& text) {
  if (!list || !list->is_array()) return false;
  for (const auto& item : list->as_array()) {
    if (item.is_string() && std::string_view(item.as_string()).starts_with(text)) return true;
  }
  return false;
}

// The native host manifest that browser reads first, checked.
void CheckManifest(const Browser& browser, Report& report) {
  const std::string id = browser.firefox ? VARKEL_FIREFOX_EXTENSION_ID
                                         : "chrome-extension://" VARKEL_CHROMIUM_EXTENSION_ID "/";
  for (const auto& folder : browser.manifestFolders) {
    const fs::path path = fs::path(folder) / "varkel.host.json";
    std::error_code ec;
    if (!fs::exists(path, ec)) continue;
    std::string error;
    const auto manifest = ReadJson(path, &error);
    if (!manifest) {
      report.Fail("extension", std::string(browser.name) + ": " + error,
                  "reinstall the package (sudo apt-get install --reinstall varkel)");
      return;
    }
    const auto* program = At(*manifest, {"path"});
    const std::string exe =
        program && program->is_string() ? std::string(program->as_string()) : "";
    if (exe.empty() || ::access(exe.c_str(), X_OK) != 0) {
      report.Fail("extension",
                  std::string(browser.name) + ": " + path.string() + " names " +
                      (exe.empty() ? "no program" : exe + ", which cannot be run"),
                  "reinstall the package (sudo apt-get install --reinstall varkel)");
      return;
    }
    if (!Lists(At(*manifest, {browser.firefox ? "allowed_extensions" : "allowed_origins"}), id)) {
      report.Fail("extension",
                  std::string(browser.name) + ": " + path.string() +
                      " does not let the extension " + id + " start varkel-host",
                  "give the manifest the extension's ID (as the package's build sets it)");
      return;
    }
    report.Ok("extension", std::string(browser.name) + ": native host manifest " + path.string());
    return;
  }
  report.Note("extension",
              std::string(browser.name) +
                  ": no native host manifest, so the extension cannot reach "
                  "varkel-host there" +
                  (browser.name == std::string("Google Chrome")
                       ? " (link /usr/share/varkel/native-messaging/chromium/"
                         "varkel.host.json into /etc/opt/chrome/native-messaging-hosts/)"
                       : ""));
}

struct Policy {
  std::string file;
  bool forced = false;
  std::vector<std::string> allowOrigins;
  bool hasList = false;
};

// Chromium: 3rdparty.extensions.ID.allowOrigins and ExtensionInstallForcelist
// in any file of the folder; Firefox: policies.3rdparty.Extensions.ID and
// ExtensionSettings.ID.installation_mode.
std::vector<Policy> Policies(const Browser& browser, Report& report) {
  std::vector<fs::path> files;
  for (const auto& place : browser.policyFiles) {
    std::error_code ec;
    if (fs::is_directory(place, ec)) {
      for (const auto& entry : fs::directory_iterator(place, ec)) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
      }
    } else if (fs::exists(place, ec)) {
      files.emplace_back(place);
    }
  }
  std::vector<Policy> found;
  for (const auto& file : files) {
    std::string error;
    const auto root = ReadJson(file, &error);
    if (!root) {
      report.Fail("policy", std::string(browser.name) + ": " + error + "; the browser ignores it",
                  "correct the file");
      continue;
    }
    Policy policy;
    policy.file = file.string();
    const json::value* list;
    if (browser.firefox) {
      const auto* mode = At(*root, {"policies", "ExtensionSettings", VARKEL_FIREFOX_EXTENSION_ID,
                                    "installation_mode"});
      policy.forced = mode && mode->is_string() && mode->as_string() == "force_installed";
      list = At(*root, {"policies", "3rdparty", "Extensions", VARKEL_FIREFOX_EXTENSION_ID,
                        "allowOrigins"});
    } else {
      policy.forced = Lists(At(*root, {"ExtensionInstallForcelist"}), VARKEL_CHROMIUM_EXTENSION_ID);
      list = At(*root, {"3rdparty", "extensions", VARKEL_CHROMIUM_EXTENSION_ID, "allowOrigins"});
    }
    if (list && list->is_array()) {
      policy.hasList = true;
      for (const auto& item : list->as_array()) {
        if (item.is_string()) policy.allowOrigins.emplace_back(item.as_string());
      }
    }
    if (policy.forced || policy.hasList) found.push_back(std::move(policy));
  }
  return found;
}

bool IsInstalled(const Browser& browser) {
  for (const auto& program : browser.programs) {
    if (::access(program.c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

void CheckExtension(const RunningHost& running, const std::string& origin, Report& report) {
  std::set<std::string> hostAllows;
  if (running.origins) {
    for (const auto& entry : running.origins->allowed) hostAllows.insert(entry.origin);
  }
  const auto wanted = host::CanonicalOrigin(origin);
  for (const auto& browser : Browsers()) {
    if (!IsInstalled(browser)) continue;
    CheckManifest(browser, report);
    for (const auto& policy : Policies(browser, report)) {
      std::string text =
          std::string(browser.name) + " policy " + policy.file + ": " +
          (policy.forced ? "force-installs the extension" : "does not force-install it");
      if (policy.hasList) {
        text += "; its managed allowlist:";
        for (const auto& o : policy.allowOrigins) text += " " + o;
        if (policy.allowOrigins.empty()) text += " (empty)";
      }
      report.Ok("policy", text);
      for (const auto& o : policy.allowOrigins) {
        const auto canonical = host::CanonicalOrigin(o);
        if (running.origins && canonical && !hostAllows.count(*canonical)) {
          report.Fail(
              "policy", o + ": the extension lets its pages through, the running host refuses them",
              "allow it in the host's settings too (allowOrigins in /etc/varkel/host.json)");
        }
      }
      if (wanted && policy.hasList) {
        bool listed = false;
        for (const auto& o : policy.allowOrigins) listed |= host::CanonicalOrigin(o) == wanted;
        (listed ? report.Note("--origin", *wanted + ": in " + browser.name + "'s managed allowlist")
                : report.Note("--origin", *wanted + ": not in " + browser.name +
                                              "'s managed allowlist (the user's own list may still "
                                              "allow it)"));
      }
    }
  }
}

}  // namespace varkel::cli
