// varkel doctor: why a page finds no key. Checks, in the order a login needs
// them, the module, its device library, pcscd, the readers and keys, the host
// and the origins it allows, and says what is wrong and how to fix it.
#include <dlfcn.h>
#include <unistd.h>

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
#include "doctor_checks.h"
#include "host/module_client.h"
#include "host/server/loopback.h"
#include "host/variant_json.h"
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
  std::string origin;  // a page's origin to try on the running host
};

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
                         Report& report, host::DeviceReport* device) {
  *device = host::ReportDevice({}, modulePath);
  const std::string from =
      device->chosenBy == "setting" ? "set by " + device->setting : "the built-in name";
  if (!device->loads) {
    std::string text = device->name + " (" + from + ") does not load: " + device->why;
    for (const auto& notice : notices) text += "; the module says: " + notice;
    report.Fail("device library", text,
                device->chosenBy == "setting"
                    ? "correct or remove the setting in " + device->setting
                    : "reinstall the package (sudo apt-get install --reinstall varkel)");
    return nullptr;
  }
  report.Ok("device library", device->path + " (" + from + "), loads");
  return dlopen(device->path.c_str(), RTLD_NOW | RTLD_LOCAL);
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

// Every reader the device library lists, and the key in it; true when a
// key answers.
bool CheckReaders(void* library, bool pcsc, Report& report) {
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
    return false;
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
  return anyKey;
}

// Only containers that create the control by its program identifier need
// it registered; the host loads the module by path. So only a registry that
// says something wrong is worth a line.
void CheckRegistration(const std::string& modulePath, Report& report) {
  RegistryFile file;
  RegistryKey root;
  std::string error;
  if (file.path().empty()) return;
  if (!file.Read(root, error)) {
    report.Note("registry", error +
                                " (needed only for --progid; move the file away and "
                                "register again: varkel regsvr " +
                                modulePath + ")");
    return;
  }
  const RegistryKey* server = root.Find("CLSID\\" + GuidText(CLSID_Varkel) + "\\InprocServer32");
  const std::string* registered = server ? server->Value("") : nullptr;
  if (registered && access(registered->c_str(), F_OK) != 0) {
    report.Note("registry", file.path() + ": the control is registered as " + *registered +
                                ", which is missing (needed only for --progid: varkel regsvr " +
                                modulePath + ")");
  }
}

int Run(const DoctorOptions& options) {
  Report report;
  const std::string modulePath =
      options.module.empty() ? host::DefaultModulePath() : options.module;
  std::vector<std::string> notices;
  host::DeviceReport device;
  void* library = nullptr;
  bool keyHere = false;
  if (CheckModule(modulePath, report, notices)) {
    library = CheckDeviceLibrary(modulePath, notices, report, &device);
  }
  if (library) {
    // pcscd matters only to the PC/SC library; another one has its own readers.
    const bool pcsc =
        device.path.ends_with("/libvarkel-pcsc.so") || device.path == "libvarkel-pcsc.so";
    if (!pcsc) report.Note("pcscd", "not used by " + device.path);
    if (!pcsc || CheckPcscd(report)) keyHere = CheckReaders(library, pcsc, report);
    dlclose(library);
  }
  const RunningHost running = CheckHost(options.host, device, keyHere, report);
  CheckOrigins(options.host, running, options.origin, report);
  CheckExtension(running, options.origin, report);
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
  doctor->add_option("--origin", options->origin,
                     "A page's origin (https://intranet.example): may its pages use the running "
                     "host, and by whose setting");
  doctor->callback([options] {
    if (const int status = Run(*options)) throw CLI::RuntimeError(status);
  });
}

const bool registered = RegisterCommand(&AddDoctorCommand);

}  // namespace

}  // namespace varkel::cli
