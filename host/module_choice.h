// Which control the host makes for its pages, and the device library it
// binds: the options that `varkel session` and `varkel-host` share.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "host/module_client.h"
#include "platform/com_ptr.h"

namespace varkel::host {

struct ModuleChoice {
  std::string module;  // a path; empty: libvarkel.so beside the program
  std::string progid;  // looked up in the registry when given
  std::string device;  // sim, pcsc or a path; empty: the module's own choice
};

void AddModuleOptions(CLI::App& app, ModuleChoice& choice);

// The class factory of the control, its module loaded once for the process.
class ControlSource {
 public:
  // Names the device library for this run, then loads the module: by
  // program identifier through the registry, or by path. Null, with *error
  // set, when it cannot be found or loaded.
  static std::unique_ptr<ControlSource> Load(const ModuleChoice& choice, std::string* error);

  // A new control, on the calling thread's apartment.
  HRESULT CreateControl(ComPtr<IDispatch>* control);

 private:
  std::unique_ptr<ControlModule> module_;  // loaded by path
  ComPtr<IClassFactory> factory_;          // the registered class
};

}  // namespace varkel::host
