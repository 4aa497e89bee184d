// varkel doctor: why a page finds no key. Checks, in the order a login needs
// them, the module, its device library, pcscd, the readers and keys, the host
// and the origins it allows, and says what is wrong and how to fix it.
#include <dlfcn.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "base/hex.h"
#include "card/atr.h"
#include "command.h"
#include "control/identifiers.h"
#include "control/resources.h"
#include "device/pell.h"
#include "host/module_client.h"
#include "host/server/loopback.h"
#include "host/server/origin_policy.h"
#include "host/server/settings.h"
#include "host/server/socket_owner.h"
#include "host/variant_json.h"
#include "host_page.h"
#include "pcscd_probe.h"
#include "platform/codepage.h"
#include "platform/com_activation.h"
#include "platform/library.h"
#include "platform/message_box.h"
#include "platform/posix/registry_file.h"
#include "platform/string_resources.h"

namespace varkel::cli {

namespace {

struct DoctorOptions {
  std::string module;
  std::string host = "127.0.0.1:" + std::to_string(host::kDefaultPort);
};

class Report {
 public:
  void Ok(const std::string& what, const std::string& text) { Line("ok", what, text); }
  // Worth knowing; no reason a page cannot log in.
  void Note(const std::string& what, const std::string& text) { Line("note", what, text); }
  void Fail(const std::string& what, const std::string& text, const std::string& fix) {
    failed_ = true;
    Line("FAIL", what, text);
    std::cout << "      fix: " << fix << "\n";
  }
  bool failed() const { return failed_; }

 private:
  static void Line(const char* mark, const std::string& what, const std::string& text) {
    std::printf("%-5s %-15s %s\n", mark, what.c_str(), text.c_str());
  }
  bool failed_ = false;
};

std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string Code(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

// The module loads, makes a control and answers GetLibVersion. The module
// binds its device library as it loads: what it says about that is kept.
bool CheckModule(const std::string& path, Report& report, std::vector<std::string>& notices) {
  auto previous = SetMessageBoxSink([&](std::u16string_view text, std::u16string_view, UINT) {
    notices.push_back(ToAnsi(std::u16string(text).c_str(), CP_UTF8));
  });
  std::string error;
  auto module = host::ControlModule::Load(path, &error);
  const bool loaded = module != nullptr;
  ComPtr<IDispatch> control;
  HRESULT hr = E_FAIL;
  if (module) hr = module->CreateControl(CLSID_Varkel, &control);
  std::vector<VARIANT> none;
  const auto version = SUCCEEDED(hr) ? host::CallMethod(control.Get(), u"GetLibVersion", none)
                                     : host::CallOutcome{hr, {}, {}};
  control = nullptr;
  module.reset();
  SetMessageBoxSink(std::move(previous));
  if (!loaded) {
    report.Fail("module", error,
                "reinstall the package (sudo apt-get install --reinstall varkel), or give the "
                "module with --module PATH");
    return false;
  }
  if (FAILED(version.hr)) {
    const char* name = host::HResultName(version.hr);
    report.Fail("module", path + " loads but its control fails: " + (name ? name : "HRESULT"),
                "reinstall the package (sudo apt-get install --reinstall varkel)");
    return false;
  }
  report.Ok("module", path + ", version " + host::ToUtf8(version.result));
  return true;
}

// The library string 3 names, as the module resolves it, and its exports.
void* CheckDeviceLibrary(const std::string& modulePath, const std::vector<std::string>& notices,
                         Report& report, std::string* file) {
  const auto setting = FindSetting(kDeviceLibSetting);
  const std::string name = setting ? setting->value : ToAnsi(kDefaultDeviceLib, CP_UTF8);
  const std::string from = setting ? "set by " + setting->from : "the built-in name";
  *file = LibraryFileFor(name, Folder(modulePath));
  const std::string fix = setting
                              ? "correct or remove the setting in " + setting->from
                              : "reinstall the package (sudo apt-get install --reinstall varkel)";
  void* library = dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    std::string text = name + " (" + from + ") does not load: " + (why ? why : "?");
    for (const auto& notice : notices) text += "; the module says: " + notice;
    report.Fail("device library", text, fix);
    return nullptr;
  }
  for (const char* entry :
       {"PellListReaders", "PellGetDevState", "PellConnectDev", "PellDisconnectDev", "PellTransmit",
        "PellGetATR", "PellWaitForDevEvent"}) {
    if (!dlsym(library, entry)) {
      report.Fail("device library", *file + " (" + from + ") is no device library: no " + entry,
                  fix);
      dlclose(library);
      return nullptr;
    }
  }
  report.Ok("device library", *file + " (" + from + "), loads");
  return library;
}

// The PC/SC daemon; when it does not answer, what of it is missing.
bool CheckPcscd(Report& report) {
  const PcscdState state = ProbePcscd();
  if (state.reachable) {
    report.Ok("pcscd", "reachable");
    return true;
  }
  report.Fail("pcscd", state.text, state.fix);
  return false;
}

// Every reader the device library lists, and the key in it.
void CheckReaders(void* library, bool pcsc, Report& report) {
  auto list = reinterpret_cast<decltype(&PellListReaders)>(dlsym(library, "PellListReaders"));
  auto state = reinterpret_cast<decltype(&PellGetDevState)>(dlsym(library, "PellGetDevState"));
  auto connect = reinterpret_cast<decltype(&PellConnectDev)>(dlsym(library, "PellConnectDev"));
  auto disconnect =
      reinterpret_cast<decltype(&PellDisconnectDev)>(dlsym(library, "PellDisconnectDev"));
  auto atrOf = reinterpret_cast<decltype(&PellGetATR)>(dlsym(library, "PellGetATR"));

  uint32_t size = 0, word = 0;
  uint32_t code = list(nullptr, &size, &word);
  std::vector<char> names(size + 2, 0);
  size = static_cast<uint32_t>(names.size());
  if (code == 0) code = list(names.data(), &size, &word);
  if (code != 0) {
    report.Fail("readers", "the device library cannot list them: " + Code(code),
                "restart pcscd (sudo systemctl restart pcscd) and try again");
    return;
  }
  bool anyKey = false, anyReader = false;
  for (const char* reader = names.data(); *reader; reader += std::strlen(reader) + 1) {
    anyReader = true;
    uint32_t flags = 0;
    if ((code = state(reader, &flags)) != 0) {
      report.Note("reader", std::string(reader) + ": its state cannot be read: " + Code(code));
      continue;
    }
    if (!(flags & pell::kStatePresent)) {
      report.Note("reader", std::string(reader) + ": no key in it");
      continue;
    }
    uint32_t card = 0;
    if ((code = connect(reader, &card)) != 0) {
      report.Note("reader",
                  std::string(reader) + ": a key is in, but it does not answer: " + Code(code));
      continue;
    }
    uint8_t atr[64];
    uint32_t atrSize = sizeof atr;
    code = atrOf(card, atr, &atrSize);
    disconnect(card);
    if (code != 0) {
      report.Note("reader",
                  std::string(reader) + ": a key is in, its ATR cannot be read: " + Code(code));
      continue;
    }
    atrSize = std::min<uint32_t>(atrSize, sizeof atr);
    const auto type = card::CardTypeOfAtr(std::span(atr, atrSize));
    report.Ok("reader", std::string(reader) + ": key in, ATR " + ToHex({atr, atrSize}) +
                            ", card type " + (type ? std::to_string(*type) : "unknown"));
    anyKey = true;
  }
  if (!anyReader) {
    report.Fail("readers", "none",
                pcsc ? "plug in the USB key (a USB key is its own reader); a separate card "
                       "reader also needs its driver (sudo apt-get install libccid)"
                     : "insert a simulated key: varkel token insert IMAGE");
  } else if (!anyKey) {
    report.Fail("key", "no key in any reader", "insert the key");
  }
}

bool Answers(const boost::asio::ip::tcp::endpoint& endpoint) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(endpoint, ec);
  return !ec;
}

// The host answers as a page's varkel.js expects, and carries a call.
void CheckHost(const std::string& address, Report& report) {
  std::string error;
  const auto endpoint = host::ParseListenAddress(address, &error);
  if (!endpoint) {
    report.Fail("host", "--host " + address + ": " + error, "give a loopback address and port");
    return;
  }
  if (!Answers(*endpoint)) {
    report.Fail("host", "nothing listens on " + address,
                "start it for your user: systemctl --user enable --now varkel-host.socket (or run "
                "varkel-host)");
    return;
  }
  // Another user's host serves none of our pages.
  if (const auto owner = host::OwnerOfListener(*endpoint, &error);
      owner && !(*owner == host::CurrentUser())) {
    report.Fail("host", address + " is held by user " + owner->name + " (" + owner->id + ")",
                "on a shared machine use the browser extension (native messaging): see "
                "docs/security.md, Shared machines");
    return;
  }
  auto page = HostPage::Connect(address, &error);
  if (!page) {
    report.Fail("host", error, "stop what listens on " + address + " and start varkel-host");
    return;
  }
  if (page->protocol() != 1) {
    report.Fail("host",
                "varkel-host on " + address + " speaks protocol " +
                    std::to_string(page->protocol()) + "; varkel.js needs protocol 1",
                "install the same version of varkel-host and varkel.js");
    return;
  }
  auto answer = page->Call("GetLibVersion", {}, &error);
  if (!answer || !answer->contains("result")) {
    report.Fail("host",
                "varkel-host on " + address +
                    " does not carry a call: " + (answer ? serialize(*answer) : error),
                "restart it: systemctl --user restart varkel-host");
    return;
  }
  report.Ok("host", "varkel-host " + page->version() + " on " + address +
                        ", protocol 1, a page call works");
}

// The origins the host allows and where each comes from; a bad settings
// file stops the host, so it fails here too.
void CheckOrigins(const std::string& address, Report& report) {
  std::string error;
  auto endpoint = host::ParseListenAddress(address, &error);
  if (!endpoint) return;
  host::OriginPolicy policy(*endpoint);
  for (const auto& own : policy.Allowed()) report.Ok("origin", own + " (the host's own)");
  for (const auto& path : host::SettingsPaths()) {
    auto settings = host::LoadHostSettings(path, &error);
    if (!settings) {
      report.Fail("settings", error + "; varkel-host will not start",
                  "correct the file (see " + path.string() +
                      ", {\"allowOrigins\":[\"https://intranet.example\"]}) or remove it");
      continue;
    }
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      report.Note("settings", "no " + path.string());
      continue;
    }
    if (settings->allowOrigins.empty()) report.Note("settings", path.string() + " allows none");
    for (const auto& origin : settings->allowOrigins) {
      if (!policy.Allow(origin, &error)) {
        report.Fail("settings", path.string() + ": " + error + "; varkel-host will not start",
                    "correct the origin in " + path.string() + " (scheme://host[:port])");
        continue;
      }
      report.Ok("origin", origin + " (from " + path.string() + ")");
    }
  }
}

// Only containers that create the control by its program identifier need
// it registered; the host loads the module by path.
void CheckRegistration(const std::string& modulePath, Report& report) {
  RegistryFile file;
  RegistryKey root;
  std::string error;
  if (file.path().empty()) {
    report.Note("registry", "no registry file: neither HOME nor XDG_DATA_HOME is set");
    return;
  }
  if (!file.Read(root, error)) {
    report.Note("registry", error +
                                " (needed only for --progid; move the file away and "
                                "register again: varkel regsvr " +
                                modulePath + ")");
    return;
  }
  const RegistryKey* server = root.Find("CLSID\\" + GuidText(CLSID_Varkel) + "\\InprocServer32");
  const std::string* registered = server ? server->Value("") : nullptr;
  if (!registered) {
    report.Note("registry", file.path() +
                                ": the control is not registered (needed only for "
                                "--progid: varkel regsvr " +
                                modulePath + ")");
    return;
  }
  report.Note("registry", file.path() + ": the control is registered as " + *registered +
                              (access(registered->c_str(), F_OK) == 0 ? "" : ", which is missing"));
}

int Run(const DoctorOptions& options) {
  Report report;
  const std::string modulePath =
      options.module.empty() ? host::DefaultModulePath() : options.module;
  std::vector<std::string> notices;
  std::string deviceFile;
  void* library = nullptr;
  if (CheckModule(modulePath, report, notices)) {
    library = CheckDeviceLibrary(modulePath, notices, report, &deviceFile);
  }
  if (library) {
    // pcscd matters only to the PC/SC library; another one has its own readers.
    const bool pcsc =
        deviceFile.ends_with("/libvarkel-pcsc.so") || deviceFile == "libvarkel-pcsc.so";
    if (!pcsc) report.Note("pcscd", "not used by " + deviceFile);
    if (!pcsc || CheckPcscd(report)) CheckReaders(library, pcsc, report);
    dlclose(library);
  }
  CheckHost(options.host, report);
  CheckOrigins(options.host, report);
  CheckRegistration(modulePath, report);
  std::cout << (report.failed() ? "A page cannot log in yet: fix what failed above.\n"
                                : "A page can log in.\n");
  return report.failed() ? 1 : 0;
}

void AddDoctorCommand(CLI::App& app) {
  auto options = std::make_shared<DoctorOptions>();
  CLI::App* doctor =
      app.add_subcommand("doctor", "Tell why a page finds no key, and how to fix it");
  doctor->add_option("--module", options->module, "Control module (default: the installed one)");
  doctor->add_option("--host", options->host, "Where varkel-host listens")->capture_default_str();
  doctor->callback([options] {
    if (const int status = Run(*options)) throw CLI::RuntimeError(status);
  });
}

const bool registered = RegisterCommand(&AddDoctorCommand);

}  // namespace

}  // namespace varkel::cli
