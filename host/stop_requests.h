// What asks the host to stop besides SIGINT/SIGTERM. On Windows, where the
// host runs for the whole logon session with no console: the session's end
// (WM_ENDSESSION) or a WM_CLOSE to its window, the "Quit" of its
// notification-area icon, and a named stop request that the installer or
// the user sends with `varkel-host.exe --stop` (one per port, so hosts on
// other ports go on). On Linux, nothing more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace varkel::host {

class StopRequests {
 public:
  // onStop(why) may be called from another thread, once. state: what the
  // icon says the host is doing ("listening on http://127.0.0.1:47913/").
  static std::unique_ptr<StopRequests> Watch(uint16_t port, const std::string& state,
                                             std::function<void(const char* why)> onStop);
  // Called once the host has stopped: the session's end waits for it.
  virtual void Stopped() = 0;
  virtual ~StopRequests() = default;
};

// Asks the host on that port to stop, as `--stop` does. False with *error
// when no host there takes requests.
bool RequestStop(uint16_t port, std::string* error);

}  // namespace varkel::host
