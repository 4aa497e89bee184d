// Each subcommand of `varkel` lives in its own file and registers itself here.
#pragma once

#include <CLI/CLI.hpp>

namespace varkel::cli {

using AddCommand = void (*)(CLI::App& app);

// Called from a namespace-scope initializer in the command's file.
bool RegisterCommand(AddCommand add);

}  // namespace varkel::cli
