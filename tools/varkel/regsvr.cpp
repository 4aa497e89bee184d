// varkel regsvr [-u] PATH: registers or unregisters a module, as regsvr32
// does: load it, call its entry point, say how that went.
#include <iostream>

#include "command.h"
#include "host/variant_json.h"
#include "platform/library.h"
#include "registry_note.h"

namespace varkel::cli {

namespace {

struct RegsvrOptions {
  std::string path;
  bool unregister = false;
};

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "error: " << message << "\n";
  throw CLI::RuntimeError(2);
}

void Run(const RegsvrOptions& o) {
  const char* entry = o.unregister ? "DllUnregisterServer" : "DllRegisterServer";
  // A bare name would be searched for; regsvr means the file named.
  const std::string path =
      o.path.find_first_of("/\\") == std::string::npos ? "./" + o.path : o.path;
  const HMODULE module =
      LoadLibraryExW(host::FromUtf8(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) Fail("cannot load " + o.path + ": " + LastLoadError());
  using EntryPoint = HRESULT(STDMETHODCALLTYPE*)();
  const auto call =
      reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(GetProcAddress(module, entry)));
  if (!call) {
    FreeLibrary(module);
    Fail(o.path + " has no " + entry + " entry point");
  }
  const HRESULT hr = call();
  FreeLibrary(module);
  if (FAILED(hr)) {
    const char* name = host::HResultName(hr);
    std::string message = std::string(entry) + " in " + o.path +
                          " failed: " + (name ? name : "HRESULT") + " (" + host::HResultText(hr) +
                          ")";
    // The module reports only which step failed; the registry can say why.
    if (const std::string why = RegistryTrouble(); !why.empty()) message += ": " + why;
    Fail(message);
  }
  std::cout << entry << " in " << o.path << " succeeded" << RegistryNote() << ".\n";
}

void AddRegsvrCommand(CLI::App& app) {
  auto options = std::make_shared<RegsvrOptions>();
  CLI::App* regsvr = app.add_subcommand("regsvr", "Register or unregister a control module");
  regsvr->add_flag("-u,--unregister", options->unregister, "Unregister instead");
  regsvr->add_option("path", options->path, "The module file")->required();
  regsvr->callback([options] { Run(*options); });
}

const bool registered = RegisterCommand(&AddRegsvrCommand);

}  // namespace

}  // namespace varkel::cli
