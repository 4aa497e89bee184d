// On Linux the host stops on SIGINT and SIGTERM (systemd's), handled in
// main; nothing else asks it to.
#include "host/stop_requests.h"

namespace varkel::host {

namespace {
class NoStopRequests : public StopRequests {
 public:
  void Stopped() override {}
};
}  // namespace

std::unique_ptr<StopRequests> StopRequests::Watch(uint16_t, const std::string&,
                                                  std::function<void(const char*)>) {
  return std::make_unique<NoStopRequests>();
}

bool RequestStop(uint16_t, std::string* error) {
  *error =
      "--stop is for Windows; on Linux stop the host with SIGTERM (systemctl --user stop "
      "varkel-host)";
  return false;
}

}  // namespace varkel::host
