// varkel-host: the security-key control for today's browsers. Pages load
// varkel.js from it and reach the control over a WebSocket on loopback.
#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <iostream>
#include <utility>

#include "host/device_report.h"
#include "host/module_choice.h"
#include "host/native_messaging_session.h"
#include "host/page/page.h"
#include "host/protocol.h"
#include "host/server/allowlist.h"
#include "host/server/host_server.h"
#include "host/server/loopback.h"
#include "host/stdio_session.h"
#include "host/stop_requests.h"
#ifdef _WIN32
#include "host/win32/console.h"
#endif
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
  bool stopRunning = false;         // --stop: ask the host on --listen's port to stop
  std::vector<std::string> caller;  // what the browser says of the extension; not needed
  OriginOptions origins;
  size_t maxPages = ServerLimits{}.maxPages;
#ifndef _WIN32
  unsigned idleExitSeconds = 0;
#endif
};

// Gives exit status 2, so a caller can write `return Fail(...)` at any point of the startup.
int Fail(const std::string& message) {
  std::cerr << "varkel-host: " << message << std::endl;
  return 2;
}

int Serve(const Options& options, PageHost& pages) {
  std::string error;
  auto endpoint = ParseListenAddress(options.listen, &error);
  if (!endpoint) return Fail("--listen: " + error);
  auto origins = BuildAllowlist(options.origins, &error);
  if (!origins) return Fail(error);
  LogAllowlistWarnings(*origins, std::cerr);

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
  for (const auto& allowed : origins->allowed) {
    if (!server.AllowOrigin(allowed.origin, &error)) return Fail(error);
  }
  {
    // The host's own first, as a page sees them.
    Allowlist running;
    const OriginPolicy ownOrigins(server.LocalEndpoint());
    for (const auto& own : ownOrigins.Allowed()) {
      running.allowed.push_back({own, "the host's own", false});
    }
    running.allowed.insert(running.allowed.end(), origins->allowed.begin(), origins->allowed.end());
    running.refused = origins->refused;
    auto status = AllowlistJson(running);
    status["protocol"] = kProtocolVersion;
    status["device"] = pages.device;
    server.SetStatus(boost::json::serialize(status));
  }
  server.Start();

  // On Windows, SIGINT is the console's Ctrl+C.
  net::signal_set signals(io, SIGINT, SIGTERM);
  net::steady_timer deadline(io);
#ifndef _WIN32
  std::optional<IdleExit> idleExit;
#endif
  bool stopping = false;
  const auto stop = [&](const char* why) {
    if (std::exchange(stopping, true)) return;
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
  // Windows: the session's end, the icon's Quit, `varkel-host.exe --stop`.
  auto requests =
      StopRequests::Watch(server.LocalEndpoint().port(), "listening on http://" + authority + "/",
                          [&](const char* why) { net::post(io, [&stop, why] { stop(why); }); });
  std::cout << "varkel-host listening on http://" << authority << "/ (WebSocket ws://" << authority
            << "/ws)" << std::endl;
  for (const auto& origin : server.Origins().Allowed()) {
    std::cerr << "varkel-host: pages may connect from " << origin << std::endl;
  }
  io.run();
  const bool allEnded = Page::WaitUntilNoneRunning(std::chrono::seconds(10));
  if (requests) requests->Stopped();
  if (!allEnded) return Fail("pages still running at exit");
  std::cerr << "varkel-host: stopped" << std::endl;
  return 0;
}

// The same origins as the WebSocket's, less the host's own.
int ServeExtension(const Options& options, PageHost& pages) {
  std::string error;
  auto allowlist = BuildAllowlist(options.origins, &error);
  if (!allowlist) return Fail(error);
  LogAllowlistWarnings(*allowlist, std::cerr);
  OriginPolicy origins;
  for (const auto& allowed : allowlist->allowed) {
    if (!origins.Allow(allowed.origin, &error)) return Fail(error);
  }
  return ServeNativeMessaging(pages, StandardInput(), StandardOutput(),
                              [&](std::string_view origin) { return origins.Allows(origin); });
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  UseParentConsole();
#endif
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
  app.add_option("--allow-origin", options.origins.allow,
                 "A web origin whose pages may use the key (besides the host's own)")
      ->allow_extra_args(false);
  app.add_option("--allow-insecure-http-origin", options.origins.allowInsecureHttp,
                 "A plain-http origin off loopback whose pages may use the key all the same: "
                 "anyone on the network path can change their script and read the PIN")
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
#ifdef _WIN32
  app.add_flag("--stop", options.stopRunning,
               "Ask the host of this session that listens on --listen's port to stop, and return");
#endif
  CLI11_PARSE(app, argc, argv);
  if (options.stopRunning) {
    std::string error;
    auto endpoint = ParseListenAddress(options.listen, &error);
    if (!endpoint) return Fail("--listen: " + error);
    return RequestStop(endpoint->port(), &error) ? 0 : Fail(error);
  }

  // Message boxes of the module go to the pages from here on.
  NoticeBoard notices;
  std::string error;
  auto controls = ControlSource::Load(options.module, &error);
  if (!controls) return Fail(error);
  const auto device =
      ReportDevice(options.module.device,
                   options.module.module.empty() ? DefaultModulePath() : options.module.module);
  std::cerr << "varkel-host: " << DeviceLogLine(device) << std::endl;
  // A library named for this run that cannot serve it is a mistake to stop
  // on; the built-in choice or a setting leaves the host up to say so.
  if (device.chosenBy == "flag" && !device.loads) {
    return Fail("--device " + options.module.device + ": " + device.why);
  }
  PageHost pages{*controls, notices, {}, DeviceJson(device)};
  if (options.stdio) return ServeStdio(pages, StandardInput(), StandardOutput());
  if (options.nativeMessaging) return ServeExtension(options, pages);
  return Serve(options, pages);
}
