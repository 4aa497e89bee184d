// varkel: register modules, call methods, manage simulated tokens, print the
// type library.
#include <string>
#include <vector>

#include "command.h"
#include "command_line.h"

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
  std::vector<std::string> arguments = varkel::cli::Utf8Arguments(argc, argv);
  std::vector<char*> utf8;
  for (std::string& argument : arguments) utf8.push_back(argument.data());
  utf8.push_back(nullptr);
  CLI11_PARSE(app, static_cast<int>(arguments.size()), utf8.data());
  return 0;
}
