// varkel-host, the one beside this program, on a free loopback port for up
// to 256 pages, its log dropped (one line a page would drown the figures).
// Stopped with its object.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace varkel::bench {

class HostProcess {
 public:
  // `simState`, where not empty, is the simulated library's state folder.
  explicit HostProcess(const std::string& device, const std::filesystem::path& simState = {});
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  pid_t Pid() const { return pid_; }
  uint16_t Port() const { return port_; }
  // Its resident memory in KiB, or -1.
  long ResidentKiB() const;

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace varkel::bench
