// varkel-vcard: a simulated key behind vsmartcard's vpcd, so the real pcscd
// sees it. Connecting is the key's insertion; exiting is its removal.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "vpcd_link.h"

int main(int argc, char** argv) {
  std::string image;
  std::string host = "127.0.0.1";
  uint16_t port = varkel::vcard::kDefaultPort;
  CLI::App app{
      "varkel-vcard: a simulated key behind vpcd (connecting inserts it, exiting removes it)"};
  app.add_option("--port", port, "vpcd's port")->capture_default_str();
  app.add_option("--host", host, "vpcd's address")->capture_default_str();
  app.add_option("IMAGE", image, "token image (JSON)")->required();
  CLI11_PARSE(app, argc, argv);

  std::string error;
  auto card = varkel::token::SimCard::Open(image, &error);
  if (!card) {
    std::fprintf(stderr, "varkel-vcard: %s\n", error.c_str());
    return 1;
  }

  // Signals that end the program are read from a descriptor, so a signal
  // that comes at any moment ends the wait for vpcd cleanly.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, signal);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (stopFd < 0) {
    std::perror("varkel-vcard: signalfd");
    return 1;
  }

  int socketFd = varkel::vcard::ConnectToVpcd(host, port, &error);
  if (socketFd < 0) {
    std::fprintf(stderr, "varkel-vcard: %s\n", error.c_str());
    return 1;
  }
  const auto end = varkel::vcard::Serve(socketFd, stopFd, *card);
  close(socketFd);
  close(stopFd);
  switch (end) {
    case varkel::vcard::ServeEnd::kPeerClosed:
      std::fprintf(stderr, "varkel-vcard: vpcd closed the connection\n");
      return 0;
    case varkel::vcard::ServeEnd::kStopped:
      return 0;
    case varkel::vcard::ServeEnd::kBrokenFrame:
      std::fprintf(stderr, "varkel-vcard: vpcd closed the connection in the middle of a frame\n");
      return 1;
    case varkel::vcard::ServeEnd::kSocketError:
      std::perror("varkel-vcard: connection to vpcd");
      return 1;
  }
  return 1;
}
