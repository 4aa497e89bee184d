// Where the module and the device library are found on Windows: the
// control by its registered program identifier (or a module beside the
// program), the device library as the module's string 3 names it.
#include "control/identifiers.h"
#include "host/module_client.h"
#include "host/variant_json.h"
#include "platform/library.h"

namespace varkel::host {

bool SelectDevice(const std::string& device, std::string* error) {
  if (error) {
    *error = "--device " + device +
             ": on Windows the control loads Ombrel.dll from its own folder, else as the system "
             "finds it; put the device library there";
  }
  return false;
}

std::string SelectedDevice() {
  return {};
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
