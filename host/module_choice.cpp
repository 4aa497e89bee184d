#include "host/module_choice.h"

#include "control/identifiers.h"

namespace varkel::host {

void AddModuleOptions(CLI::App& app, ModuleChoice& choice) {
  auto* module =
      app.add_option("--module", choice.module,
                     "Control module to load (default: libvarkel.so beside this program)");
  app.add_option("--progid", choice.progid,
                 "Program identifier of the control, looked up in the registry")
      ->excludes(module);
  app.add_option("--device", choice.device, "Device library: sim, pcsc or a path");
}

std::unique_ptr<ControlModule> LoadChosenModule(const ModuleChoice& choice, CLSID* clsid,
                                                std::string* error) {
  if (!choice.device.empty()) SelectDevice(choice.device);
  *clsid = CLSID_Varkel;
  if (!choice.progid.empty()) {
    *error = "--progid: no registry lookup in this build; use --module";
    return nullptr;
  }
  return ControlModule::Load(choice.module.empty() ? DefaultModulePath() : choice.module, error);
}

}  // namespace varkel::host
