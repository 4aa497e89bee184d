// Which control module a host or a session uses, and the device library it
// binds: the options that `varkel session` and `varkel-host` share.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "host/module_client.h"

namespace varkel::host {

struct ModuleChoice {
  std::string module;  // a path; empty: libvarkel.so beside the program
  std::string progid;  // looked up in the registry when given
  std::string device;  // sim, pcsc or a path; empty: the module's own choice
};

void AddModuleOptions(CLI::App& app, ModuleChoice& choice);

// Names the device library for this run, then loads the module. Null, with
// *error set, when it cannot be found or loaded.
std::unique_ptr<ControlModule> LoadChosenModule(const ModuleChoice& choice, CLSID* clsid,
                                                std::string* error);

}  // namespace varkel::host
