// How soon a socket-activated varkel-host answers its first page, beside
// what that cannot be quicker than: the program's start (`--help`) plus a
// running host's first page (connect, upgrade, greeting, one call). As
// systemd does it, the page's connection waits in the listening socket's
// queue while the host starts with that socket (LISTEN_FDS).
//
// VARKEL_BENCH_PACKAGE=ROOT measures an unpacked package's programs instead
// of the build tree's (`dpkg-deb -x varkel_*.deb ROOT`): the host, module and
// simulated key under ROOT/usr, run from there as installed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/sim_state_folder.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// The host's command line and where its libraries are found.
struct HostProgram {
  std::vector<std::string> argv;
  std::string libraryPath;  // LD_LIBRARY_PATH, for an unpacked package
};

HostProgram Program(std::vector<std::string> args) {
  HostProgram program;
  if (const char* root = std::getenv("VARKEL_BENCH_PACKAGE")) {
    const std::filesystem::path usr = std::filesystem::path(root) / "usr";
    std::filesystem::path libraries;
    for (const auto& entry : std::filesystem::directory_iterator(usr / "lib")) {
      if (std::filesystem::exists(entry.path() / "varkel" / "libvarkel.so")) {
        libraries = entry.path() / "varkel";
      }
    }
    if (libraries.empty()) std::abort();
    program.argv = {(usr / "bin" / "varkel-host").string(), "--module",
                    (libraries / "libvarkel.so").string(), "--device",
                    (libraries / "libvarkel-sim.so").string()};
    program.libraryPath = libraries.string();
  } else {
    const auto folder = std::filesystem::canonical("/proc/self/exe").parent_path();
    program.argv = {(folder / "varkel-host").string(), "--device", "sim"};
  }
  program.argv.insert(program.argv.end(), args.begin(), args.end());
  return program;
}

varkel::bench::SimStateFolder& SimFolder() {
  static varkel::bench::SimStateFolder folder;
  return folder;
}

// Starts the host; with a listener, handed over as systemd hands it.
pid_t Start(const HostProgram& program, int listener = -1) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
  }
  if (listener >= 0) {
    ::dup2(listener, 3);
    ::setenv("LISTEN_FDS", "1", 1);
    ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
  }
  ::setenv("VARKEL_SIM_DIR", SimFolder().State().c_str(), 1);
  if (!program.libraryPath.empty()) ::setenv("LD_LIBRARY_PATH", program.libraryPath.c_str(), 1);
  std::vector<char*> argv;
  for (const auto& a : program.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

void Stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// A loopback listening socket on a free port, as systemd's.
class Listener {
 public:
  Listener() : acceptor_(io_, {net::ip::make_address("127.0.0.1"), 0}) {}
  int Fd() { return acceptor_.native_handle(); }
  uint16_t Port() const { return acceptor_.local_endpoint().port(); }

 private:
  net::io_context io_;
  tcp::acceptor acceptor_;
};

// A page's first answer: connect, upgrade, the greeting, one call.
void FirstAnswer(uint16_t port) {
  net::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
  const std::string authority = "127.0.0.1:" + std::to_string(port);
  ws.set_option(websocket::stream_base::decorator([authority](websocket::request_type& r) {
    r.set(beast::http::field::origin, "http://" + authority);
  }));
  ws.handshake(authority, "/ws");
  ws.text(true);
  beast::flat_buffer buffer;
  ws.read(buffer);  // the greeting
  ws.write(net::buffer(std::string(R"({"id":1,"method":"GetLibVersion"})")));
  buffer.clear();
  ws.read(buffer);
  if (beast::buffers_to_string(buffer.data()).find("1.0.0.3") == std::string::npos) std::abort();
  ws.close(websocket::close_code::normal);
}

void BM_ActivatedHostFirstAnswer(benchmark::State& state) {
  Listener listener;
  const HostProgram program = Program({});
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const pid_t host = Start(program, listener.Fd());
    FirstAnswer(listener.Port());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    Stop(host);
  }
}

// The peers: the program's start and end alone, and a running host's first
// page.
void BM_HostStartAlone(benchmark::State& state) {
  const HostProgram program = Program({"--help"});
  for (auto _ : state) {
    int status = 0;
    ::waitpid(Start(program), &status, 0);
  }
}
void BM_RunningHostFirstPage(benchmark::State& state) {
  Listener listener;
  const pid_t host = Start(Program({}), listener.Fd());
  FirstAnswer(listener.Port());  // its start, not measured
  for (auto _ : state) FirstAnswer(listener.Port());
  Stop(host);
}

BENCHMARK(BM_ActivatedHostFirstAnswer)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostStartAlone)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunningHostFirstPage)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
