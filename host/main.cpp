// varkel-host: the security-key control for today's browsers. Pages load
// varkel.js from it and reach the control over a WebSocket on loopback.
#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <iostream>

#include "host/module_choice.h"
#include "host/native_messaging_session.h"
#include "host/page/page.h"
#include "host/server/host_server.h"
#include "host/server/loopback.h"
#include "host/server/settings.h"
#include "host/stdio_session.h"
#ifndef _WIN32
// Started on demand for a page and gone when idle: systemd's. Windows starts
// the host at logon for the whole session, so it has neither.
#include "host/server/idle_exit.h"
#include "host/server/socket_activation.h"
#endif

namespace {

using namespace varkel::host;
namespace net = boost::asio;

struct Options {
  ModuleChoice module;
  std::string listen = "127.0.0.1:" + std::to_string(kDefaultPort);
  bool stdio = false;
  bool nativeMessaging = false;
  std::vector<std::string> caller;  // what the browser says of the extension; not needed
  std::vector<std::string> allowOrigins;
  size_t maxPages = ServerLimits{}.maxPages;
#ifndef _WIN32
  unsigned idleExitSeconds = 0;
#endif
};

int Fail(const std::string& message) {
  std::cerr << "varkel-host: " << message << std::endl;
  return 2;
}

int Serve(const Options& options, PageHost& pages) {
  std::string error;
  auto endpoint = ParseListenAddress(options.listen, &error);
  if (!endpoint) return Fail("--listen: " + error);
  auto origins = AllowedOriginsFromSettings(&error);
  if (!origins) return Fail(error);
  origins->insert(origins->end(), options.allowOrigins.begin(), options.allowOrigins.end());

  net::io_context io(1);
  ServerLimits limits;
  limits.maxPages = options.maxPages;
  HostServer server(io, pages, limits);
#ifndef _WIN32
  auto activated = ActivatedListener(&error);
  if (!activated) return Fail(error);
  // Started by systemd for a page: its socket, not our own.
  if (*activated >= 0) {
    auto acceptor = AcceptorOf(io, *activated, &error);
    if (!acceptor || !server.Adopt(std::move(*acceptor), &error)) return Fail(error);
  } else if (!server.Listen(*endpoint, &error)) {
    return Fail(error);
  }
#else
  if (!server.Listen(*endpoint, &error)) return Fail(error);
#endif
  for (const auto& origin : *origins) {
    if (!server.AllowOrigin(origin, &error)) return Fail(error);
  }
  server.Start();

  // On Windows, SIGINT is the console's Ctrl+C.
  net::signal_set signals(io, SIGINT, SIGTERM);
  net::steady_timer deadline(io);
#ifndef _WIN32
  std::optional<IdleExit> idleExit;
#endif
  const auto stop = [&](const char* why) {
    std::cerr << "varkel-host: stopping (" << why << ")" << std::endl;
    signals.cancel();
#ifndef _WIN32
    if (idleExit) idleExit->Cancel();
#endif
    // Pages get a moment to answer the close; then whatever is left is cut.
    deadline.expires_after(std::chrono::seconds(3));
    deadline.async_wait([&](const boost::system::error_code& timeout) {
      if (!timeout) io.stop();
    });
    server.Shutdown([&] { deadline.cancel(); });
  };
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (!ec) stop("signal");
  });
#ifndef _WIN32
  if (options.idleExitSeconds > 0) {
    idleExit.emplace(io, server, std::chrono::seconds(options.idleExitSeconds),
                     [&] { stop("no page for a while"); });
  }
#endif

  const auto authority = UrlAuthority(server.LocalEndpoint());
  std::cout << "varkel-host listening on http://" << authority << "/ (WebSocket ws://" << authority
            << "/ws)" << std::endl;
  for (const auto& origin : server.Origins().Allowed()) {
    std::cerr << "varkel-host: pages may connect from " << origin << std::endl;
  }
  io.run();
  if (!Page::WaitUntilNoneRunning(std::chrono::seconds(10))) {
    return Fail("pages still running at exit");
  }
  return 0;
}

// The same origins as the WebSocket's, less the host's own.
int ServeExtension(const Options& options, PageHost& pages) {
  std::string error;
  auto settings = LoadHostSettings(DefaultSettingsPath(), &error);
  if (!settings) return Fail(error);
  OriginPolicy origins;
  auto allowed = settings->allowOrigins;
  allowed.insert(allowed.end(), options.allowOrigins.begin(), options.allowOrigins.end());
  for (const auto& origin : allowed) {
    if (!origins.Allow(origin, &error)) return Fail(error);
  }
  return ServeNativeMessaging(pages, std::cin, std::cout,
                              [&](std::string_view origin) { return origins.Allows(origin); });
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app{"varkel-host: the security-key control for web pages, on loopback"};
  AddModuleOptions(app, options.module);
  app.add_option("--listen", options.listen, "Loopback address and port to listen on")
      ->capture_default_str();
  app.add_flag("--stdio", options.stdio, "Serve one page on stdin/stdout instead");
  auto* native = app.add_flag("--native-messaging", options.nativeMessaging,
                              "Serve one page of the browser extension on stdin/stdout")
                     ->excludes("--stdio");
  app.add_option("caller", options.caller, "Given by the browser with --native-messaging")
      ->needs(native);
  app.add_option("--allow-origin", options.allowOrigins,
                 "A web origin whose pages may use the key (besides the host's own)")
      ->allow_extra_args(false);
  app.add_option("--max-pages", options.maxPages,
                 "Pages open at once, the one limit on pages: one more is told to come back "
                 "later (WebSocket close 1013)")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{4096}));
#ifndef _WIN32
  app.add_option("--idle-exit", options.idleExitSeconds,
                 "Stop after this many seconds without a page (0: never)")
      ->capture_default_str();
#endif
  CLI11_PARSE(app, argc, argv);

  // Message boxes of the module go to the pages from here on.
  NoticeBoard notices;
  std::string error;
  auto controls = ControlSource::Load(options.module, &error);
  if (!controls) return Fail(error);
  PageHost pages{*controls, notices, {}};
  if (options.stdio) return ServeStdio(pages, std::cin, std::cout);
  if (options.nativeMessaging) return ServeExtension(options, pages);
  return Serve(options, pages);
}
