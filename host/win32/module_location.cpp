// Where the module and the device libraries are found on Windows: the module
// beside the program, ours by the names they are built with.
#include <cstdlib>

#include "control/identifiers.h"
#include "host/module_client.h"
#include "host/variant_json.h"
#include "platform/library.h"

namespace varkel::host {

void SelectDevice(const std::string& device) {
  std::string lib = device;
  if (device == "sim") lib = "varkel-sim.dll";
  if (device == "pcsc") lib = "Ombrel.dll";
  // Through the C runtime, which the module shares, and so the process's too.
  _wputenv((L"VARKEL_DEVICE_LIB=" + FromUtf8(lib)).c_str());
}

std::string DefaultModulePath() {
  const std::string program = ModulePathOf(reinterpret_cast<const void*>(&DefaultModulePath));
  const auto slash = program.find_last_of("\\/");
  return (slash == std::string::npos ? std::string(".") : program.substr(0, slash)) +
         "\\Varkel.dll";
}

std::string DefaultProgId() {
  return ToUtf8(kControlProgId);
}

}  // namespace varkel::host
