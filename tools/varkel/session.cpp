// varkel session: one page on stdin/stdout, one JSON object a line, as
// varkel-host --stdio serves it.
#include <iostream>

#include "command.h"
#include "host/module_choice.h"
#include "host/page/notices.h"
#include "host/stdio_session.h"

namespace varkel::cli {

namespace {

void AddSessionCommand(CLI::App& app) {
  auto choice = std::make_shared<host::ModuleChoice>();
  CLI::App* session = app.add_subcommand(
      "session", "Serve one page on stdin/stdout: the page protocol, one JSON object a line");
  host::AddModuleOptions(*session, *choice);
  session->callback([choice] {
    // Message boxes of the module go to the page.
    host::NoticeBoard notices;
    std::string error;
    auto controls = host::ControlSource::Load(*choice, &error);
    if (!controls) {
      std::cerr << "error: " << error << "\n";
      throw CLI::RuntimeError(2);
    }
    host::PageHost host{*controls, notices, {}};
    if (const int status = host::ServeStdio(host, host::StandardInput(), host::StandardOutput()); status != 0) {
      throw CLI::RuntimeError(status);
    }
  });
}

const bool registered = RegisterCommand(&AddSessionCommand);

}  // namespace

}  // namespace varkel::cli
