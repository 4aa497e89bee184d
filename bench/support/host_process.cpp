#include "support/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>

namespace varkel::bench {

HostProcess::HostProcess(const std::string& device, const std::filesystem::path& simState) {
  int out[2];
  if (::pipe(out) != 0) std::abort();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDERR_FILENO);
    if (!simState.empty()) ::setenv("VARKEL_SIM_DIR", simState.c_str(), 1);
    const std::string host =
        (std::filesystem::canonical("/proc/self/exe").parent_path() / "varkel-host").string();
    ::execl(host.c_str(), host.c_str(), "--listen", "127.0.0.1:0", "--device", device.c_str(),
            "--max-pages", "256", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  const std::regex listening("listening on http://127\\.0\\.0\\.1:(\\d+)/");
  std::smatch match;
  while (!std::regex_search(text, match, listening)) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) std::abort();  // the host did not start
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  port_ = static_cast<uint16_t>(std::stoi(match[1]));
}

HostProcess::~HostProcess() {
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

long HostProcess::ResidentKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace varkel::bench
