// varkel: register modules, call methods, manage simulated tokens, print the
// type library.
#include <vector>

#include "command.h"

namespace varkel::cli {

namespace {
std::vector<AddCommand>& Commands() {
  static std::vector<AddCommand> commands;
  return commands;
}
}  // namespace

bool RegisterCommand(AddCommand add) {
  Commands().push_back(add);
  return true;
}

}  // namespace varkel::cli

int main(int argc, char** argv) {
  CLI::App app{"varkel: the security-key control from the command line"};
  app.require_subcommand(1);
  for (auto add : varkel::cli::Commands()) add(app);
  CLI11_PARSE(app, argc, argv);
  return 0;
}
