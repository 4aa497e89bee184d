// GetLibVersion over varkel-host's WebSocket with 1 and 16 pages at once,
// beside bare Beast echo servers (one I/O thread; a thread per connection)
// answering the same bytes, and beside the same call through the module on
// the caller's thread (what a page in the original browser paid); the stdio
// and native messaging round trips beside a pipe echo (cat) of the same
// framing; a 1 MiB message written in 4 KiB
// frames beside one written at once; one key event to pages that monitor,
// beside a bare broadcast to as many clients; and the host's memory per open
// page.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "echo_peers.h"
#include "host/module_choice.h"
#include "platform/com_ptr.h"
#include "support/host_process.h"
#include "support/sim_state_folder.h"

namespace varkel::host {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

std::string ProgramFolder() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

// varkel-host with the simulated key, for the whole run.
class SimHost {
 public:
  uint16_t Port() const { return process_.Port(); }

  // Inserts the simulated key, or removes it: an event for every monitor.
  void ToggleKey() { folder_.Toggle(); }
  // CPU time the host has used, all its threads.
  std::chrono::nanoseconds Cpu() const {
    clockid_t clock;
    timespec now{};
    if (::clock_getcpuclockid(process_.Pid(), &clock) != 0 || ::clock_gettime(clock, &now) != 0) {
      std::abort();
    }
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }
  // Waits, at most 20 s, until the host runs this many threads.
  void AwaitThreads(size_t count) const {
    const auto tasks = "/proc/" + std::to_string(process_.Pid()) + "/task";
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      size_t n = 0;
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tasks)) ++n;
      if (n <= count) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  long ResidentKiB() const { return process_.ResidentKiB(); }

 private:
  varkel::bench::SimStateFolder folder_;
  varkel::bench::HostProcess process_{"sim", folder_.State()};
};

SimHost& Host() {
  static SimHost host;
  return host;
}

// One page: a WebSocket from the host's own origin, greeted.
class BenchPage {
 public:
  // An echo server sends no greeting.
  explicit BenchPage(uint16_t port, bool greeted = true) : ws_(io_) {
    ws_.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
    const std::string authority = "127.0.0.1:" + std::to_string(port);
    ws_.set_option(websocket::stream_base::decorator([authority](websocket::request_type& r) {
      r.set(beast::http::field::origin, "http://" + authority);
    }));
    ws_.handshake(authority, "/ws");
    ws_.text(true);
    if (greeted) Read();
  }
  ~BenchPage() {
    beast::error_code ignored;
    ws_.close(websocket::close_code::normal, ignored);
  }
  std::string Call(const std::string& request) {
    ws_.write(net::buffer(request));
    return Read();
  }
  // The next message the server sends on its own.
  std::string Receive() { return Read(); }
  // Sends each write at once, as a browser does (TCP_NODELAY): the end of a
  // large message does not wait for the server's delayed acknowledgement.
  void NoDelay() { ws_.next_layer().set_option(tcp::no_delay(true)); }
  // Writes in frames of at most `piece` bytes (0: one frame).
  void Pieces(size_t piece) {
    ws_.auto_fragment(piece != 0);
    if (piece) ws_.write_buffer_bytes(piece);
  }

 private:
  std::string Read() {
    buffer_.clear();
    ws_.read(buffer_);
    return beast::buffers_to_string(buffer_.data());
  }
  net::io_context io_;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
};

double Percentile(std::vector<double>& samples, double p) {
  if (samples.empty()) return 0;
  const size_t at = std::min(samples.size() - 1, static_cast<size_t>(p * samples.size()));
  std::nth_element(samples.begin(), samples.begin() + at, samples.end());
  return samples[at];
}

constexpr int kCallsPerPage = 500;

// Each iteration: every page makes kCallsPerPage calls one after another,
// all pages at once, to the server on `port`.
void CallsFromPages(benchmark::State& state, uint16_t port, bool greeted = true) {
  const int pageCount = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<BenchPage>> pages;
  for (int i = 0; i < pageCount; ++i) pages.push_back(std::make_unique<BenchPage>(port, greeted));
  const std::string request = R"({"id":1,"method":"GetLibVersion"})";
  std::vector<double> latencies;
  for (auto _ : state) {
    std::vector<std::vector<double>> perPage(pageCount);
    std::latch start(pageCount + 1);
    std::vector<std::thread> threads;
    for (int p = 0; p < pageCount; ++p) {
      threads.emplace_back([&, p] {
        perPage[p].reserve(kCallsPerPage);
        start.arrive_and_wait();
        for (int i = 0; i < kCallsPerPage; ++i) {
          const auto t0 = Clock::now();
          benchmark::DoNotOptimize(pages[p]->Call(request));
          perPage[p].push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
      });
    }
    start.arrive_and_wait();
    const auto t0 = Clock::now();
    for (auto& t : threads) t.join();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    for (auto& samples : perPage) latencies.insert(latencies.end(), samples.begin(), samples.end());
  }
  state.SetItemsProcessed(state.iterations() * pageCount * kCallsPerPage);
  state.counters["p50_us"] = Percentile(latencies, 0.50);
  state.counters["p99_us"] = Percentile(latencies, 0.99);
}

void BM_GetLibVersionOverWebSocket(benchmark::State& state) {
  CallsFromPages(state, Host().Port());
}
void BM_BeastEchoOneIoThread(benchmark::State& state) {
  static bench::EchoServer echo(bench::EchoServer::Threads::kOneIoThread);
  CallsFromPages(state, echo.Port(), false);
}
void BM_BeastEchoThreadPerConnection(benchmark::State& state) {
  static bench::EchoServer echo(bench::EchoServer::Threads::kPerConnection);
  CallsFromPages(state, echo.Port(), false);
}
#define VARKEL_PAGES(name)                                                            \
  BENCHMARK(name)->ArgName("pages")->Arg(1)->Arg(16)->Arg(64)->UseManualTime()->Unit( \
      benchmark::kMillisecond)
VARKEL_PAGES(BM_GetLibVersionOverWebSocket);
VARKEL_PAGES(BM_BeastEchoOneIoThread);
VARKEL_PAGES(BM_BeastEchoThreadPerConnection);

// A 1 MiB call (refused by the control for its argument count, so what is
// measured is its way in) written in frames of range(0) bytes, 0 for one.
void BM_MegabyteMessage(benchmark::State& state) {
  BenchPage page(Host().Port());
  page.Pieces(static_cast<size_t>(state.range(0)));
  const std::string request =
      R"({"id":1,"method":"GetLibVersion","args":[")" + std::string(1 << 20, 'x') + R"("]})";
  for (auto _ : state) benchmark::DoNotOptimize(page.Call(request));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(request.size()));
}
BENCHMARK(BM_MegabyteMessage)->ArgName("frame")->Arg(0)->Arg(4096)->Unit(benchmark::kMicrosecond);

double Median(std::vector<double> samples) {
  return Percentile(samples, 0.5);
}

double Milliseconds(std::chrono::nanoseconds span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

// OrvSHA1 of 4,000,000 ASCII characters (about the longest call a page may
// send), beside a bare one-thread echo of the same message, which reads it
// and sends all of it back. What is timed is the round trip; cpu_ms is the
// host's CPU time per call.
const std::string& BigDigestCall() {
  static const std::string call =
      R"({"id":1,"method":"OrvSHA1","args":[")" + std::string(4'000'000, 'a') + R"(",4000000]})";
  return call;
}
void BigCall(benchmark::State& state, BenchPage& page) {
  page.NoDelay();
  if (page.Call(BigDigestCall()).size() < 10) return state.SkipWithError("no answer");
  std::vector<double> latencies;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(page.Call(BigDigestCall()));
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(BigDigestCall().size()));
  state.counters["p50_ms"] = Percentile(latencies, 0.50);
}
void BM_BigDigestCall(benchmark::State& state) {
  BenchPage page(Host().Port());
  if (page.Call(BigDigestCall()).find("\"result\"") == std::string::npos) {
    return state.SkipWithError("the call failed");
  }
  const auto cpu0 = Host().Cpu();
  BigCall(state, page);
  state.counters["cpu_ms"] = Milliseconds(Host().Cpu() - cpu0) / (state.iterations() + 1);
}
void BM_BigMessageBeastEcho(benchmark::State& state) {
  static bench::EchoServer echo(bench::EchoServer::Threads::kOneIoThread);
  BenchPage page(echo.Port(), false);
  BigCall(state, page);
}
BENCHMARK(BM_BigDigestCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigMessageBeastEcho)->Unit(benchmark::kMillisecond);

// Each iteration: one `event()` that every page is told of, timed from its
// start to the last page's receipt; `cpu()` is the server's CPU time, read
// before the event and once the server is idle again.
void EventToPages(benchmark::State& state, std::vector<std::unique_ptr<BenchPage>>& pages,
                  const std::function<void()>& event,
                  const std::function<std::chrono::nanoseconds()>& cpu) {
  const int count = static_cast<int>(pages.size());
  std::vector<Clock::time_point> received(count);
  std::atomic<int> arrived{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int p = 0; p < count; ++p) {
    readers.emplace_back([&, p] {
      for (;;) {
        const std::string message = pages[p]->Receive();
        if (stop) return;
        if (message.find("\"DevChangeEvent\"") == std::string::npos) continue;
        received[p] = Clock::now();
        if (arrived.fetch_add(1) + 1 == count) arrived.notify_all();
      }
    });
  }
  std::vector<double> first, last, written, used;
  for (auto _ : state) {
    arrived = 0;
    const auto cpu0 = cpu();
    const auto t0 = Clock::now();
    event();
    const auto t1 = Clock::now();
    for (int now = arrived.load(); now < count; now = arrived.load()) arrived.wait(now);
    const auto [earliest, latest] = std::minmax_element(received.begin(), received.end());
    state.SetIterationTime(std::chrono::duration<double>(*latest - t0).count());
    first.push_back(Milliseconds(*earliest - t0));
    last.push_back(Milliseconds(*latest - t0));
    written.push_back(Milliseconds(t1 - t0));
    // What the event costs after the last receipt counts too.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    used.push_back(Milliseconds(cpu() - cpu0));
  }
  stop = true;
  event();
  for (auto& reader : readers) reader.join();
  state.counters["first_ms"] = Median(first);
  state.counters["last_ms"] = Median(last);
  state.counters["cpu_ms"] = Median(used);
  state.counters["write_ms"] = Median(written);
}

// Pages that called StartMonitor, and one insertion or removal of the key
// through the token engine (insertions and removals alternate).
void BM_KeyEventToPages(benchmark::State& state) {
  std::vector<std::unique_ptr<BenchPage>> pages;
  for (int i = 0; i < state.range(0); ++i) {
    pages.push_back(std::make_unique<BenchPage>(Host().Port()));
    pages.back()->Call(R"({"id":1,"method":"StartMonitor","args":[""]})");
  }
  EventToPages(
      state, pages, [] { Host().ToggleKey(); }, [] { return Host().Cpu(); });
}
// The peer: one thread writes a notice of the same size to every client, in
// turn, when a byte comes down its pipe.
void BM_BareBroadcast(benchmark::State& state) {
  // Gone after the server, whose thread does not answer their closing.
  std::vector<std::unique_ptr<BenchPage>> pages;
  bench::BroadcastServer server(
      static_cast<size_t>(state.range(0)),
      R"({"call":"DevChangeEvent","seq":1,"args":["insert","Varkel Virtual Reader 0"]})");
  for (int i = 0; i < state.range(0); ++i) {
    pages.push_back(std::make_unique<BenchPage>(server.Port(), false));
  }
  EventToPages(
      state, pages, [&] { server.Trigger(); }, [&] { return server.Cpu(); });
}
#define VARKEL_FAN_OUT(name)                                                                   \
  BENCHMARK(name)->ArgName("pages")->Arg(16)->Arg(256)->Iterations(16)->UseManualTime()->Unit( \
      benchmark::kMillisecond)
VARKEL_FAN_OUT(BM_KeyEventToPages);
VARKEL_FAN_OUT(BM_BareBroadcast);

// How messages go over a pipe: one a line, or native messaging's frames.
enum class Framing { kLines, kNative };

std::string Framed(Framing framing, std::string_view message) {
  if (framing == Framing::kLines) return std::string(message) + '\n';
  const auto length = static_cast<uint32_t>(message.size());
  std::string frame(sizeof length, '\0');
  std::memcpy(frame.data(), &length, sizeof length);
  return frame.append(message);
}

// A program on pipes: a message in, a message out.
class PipeProgram {
 public:
  PipeProgram(std::vector<std::string> argv, Framing framing) : framing_(framing) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDERR_FILENO);
      ::close(in[1]);
      ::close(out[0]);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    write_ = in[1];
    read_ = out[0];
  }
  ~PipeProgram() {
    ::close(write_);
    ::close(read_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // Writes the bytes as they are (none: only reads) and reads one message.
  std::string Exchange(const std::string& bytes) {
    if (!bytes.empty() && ::write(write_, bytes.data(), bytes.size()) < 0) std::abort();
    for (;;) {
      if (framing_ == Framing::kLines) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
          std::string got = pending_.substr(0, end);
          pending_.erase(0, end + 1);
          return got;
        }
      } else if (uint32_t length = 0; pending_.size() >= sizeof length) {
        std::memcpy(&length, pending_.data(), sizeof length);
        if (pending_.size() >= sizeof length + length) {
          std::string got = pending_.substr(sizeof length, length);
          pending_.erase(0, sizeof length + length);
          return got;
        }
      }
      char buffer[4096];
      const ssize_t n = ::read(read_, buffer, sizeof buffer);
      if (n <= 0) std::abort();
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }
  // CPU time the program has used, all its threads.
  std::chrono::nanoseconds Cpu() const {
    clockid_t clock;
    timespec now{};
    if (::clock_getcpuclockid(pid_, &clock) != 0 || ::clock_gettime(clock, &now) != 0) {
      std::abort();
    }
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }
  // Context switches of all its threads so far.
  long Switches() const {
    long total = 0;
    const auto tasks = "/proc/" + std::to_string(pid_) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.find("ctxt_switches:") != std::string::npos) {
          total += std::stol(line.substr(line.find(':') + 1));
        }
      }
    }
    return total;
  }

 private:
  const Framing framing_;
  pid_t pid_ = -1;
  int write_ = -1;
  int read_ = -1;
  std::string pending_;
};

// Round trips of one GetLibVersion call; the program's CPU time and context
// switches per call beside the latency.
void RoundTrips(benchmark::State& state, PipeProgram& program, Framing framing) {
  const std::string request = Framed(framing, R"({"id":1,"method":"GetLibVersion"})");
  std::vector<double> latencies;
  const auto cpu0 = program.Cpu();
  const long switches0 = program.Switches();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(program.Exchange(request));
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  const auto calls = static_cast<double>(state.iterations());
  state.counters["p50_us"] = Percentile(latencies, 0.50);
  state.counters["cpu_us"] =
      std::chrono::duration<double, std::micro>(program.Cpu() - cpu0).count() / calls;
  state.counters["switches"] = static_cast<double>(program.Switches() - switches0) / calls;
}
void BM_GetLibVersionOverStdio(benchmark::State& state) {
  static PipeProgram host({ProgramFolder() + "/varkel-host", "--stdio", "--device", "sim"},
                          Framing::kLines);
  static const bool greeted = (host.Exchange(""), true);
  benchmark::DoNotOptimize(greeted);
  RoundTrips(state, host, Framing::kLines);
}
void BM_GetLibVersionOverNativeMessaging(benchmark::State& state) {
  static PipeProgram host({ProgramFolder() + "/varkel-host", "--native-messaging", "--device",
                           "sim", "--allow-origin", "https://bench.example"},
                          Framing::kNative);
  static const bool greeted =
      (host.Exchange(Framed(Framing::kNative, R"({"origin":"https://bench.example"})")), true);
  benchmark::DoNotOptimize(greeted);
  RoundTrips(state, host, Framing::kNative);
}
// The peer of both: cat echoes the bytes, so a frame comes back a frame.
void BM_PipeEcho(benchmark::State& state) {
  static PipeProgram cat({"/bin/cat"}, Framing::kLines);
  RoundTrips(state, cat, Framing::kLines);
}
void BM_PipeEchoNativeFrames(benchmark::State& state) {
  static PipeProgram cat({"/bin/cat"}, Framing::kNative);
  RoundTrips(state, cat, Framing::kNative);
}
BENCHMARK(BM_GetLibVersionOverStdio)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PipeEcho)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetLibVersionOverNativeMessaging)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PipeEchoNativeFrames)->Unit(benchmark::kMicrosecond);

// The peer: the same call by name through the module, on the caller's thread.
void BM_GetLibVersionInProcess(benchmark::State& state) {
  std::string error;
  static auto controls = ControlSource::Load({"", "", "sim"}, &error);
  if (!controls) return state.SkipWithError(error.c_str());
  ComPtr<IDispatch> control;
  if (FAILED(controls->CreateControl(&control))) return state.SkipWithError("no control");
  std::vector<VARIANT> none;
  const MethodName method = std::u16string(u"GetLibVersion");
  std::vector<double> latencies;
  latencies.reserve(1 << 20);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(CallMethod(control.Get(), method, none));
    if (latencies.size() < latencies.capacity()) {
      latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["p50_us"] = Percentile(latencies, 0.50);
  state.counters["p99_us"] = Percentile(latencies, 0.99);
}
BENCHMARK(BM_GetLibVersionInProcess);

// What an open page costs the host: resident memory before and after
// opening this many pages (each an apartment thread with its control).
void BM_HostMemoryPerPage(benchmark::State& state) {
  const int pageCount = static_cast<int>(state.range(0));
  double perPage = 0;
  for (auto _ : state) {
    // One page first, so what the first page starts once is not counted.
    BenchPage first(Host().Port());
    first.Call(R"({"id":0,"method":"GetLibVersion"})");
    const long before = Host().ResidentKiB();
    std::vector<std::unique_ptr<BenchPage>> pages;
    for (int i = 0; i < pageCount; ++i) {
      pages.push_back(std::make_unique<BenchPage>(Host().Port()));
      pages.back()->Call(R"({"id":1,"method":"GetLibVersion"})");
    }
    const long after = Host().ResidentKiB();
    perPage = static_cast<double>(after - before) / pageCount;
  }
  state.counters["KiB_per_page"] = perPage;
  state.counters["host_KiB"] = static_cast<double>(Host().ResidentKiB());
}
BENCHMARK(BM_HostMemoryPerPage)
    ->ArgName("pages")
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Whether page loads one after another leave memory behind: the host's
// resident memory after 1000 and after 2000 loads (connect, StartMonitor,
// close), each batch followed by a key event so that its monitors end.
void BM_HostMemoryOverPageLoads(benchmark::State& state) {
  auto load = [](int count) {
    for (int i = 0; i < count; ++i) {
      BenchPage page(Host().Port());
      page.Call(R"({"id":1,"method":"StartMonitor","args":[""]})");
    }
    Host().ToggleKey();
    Host().AwaitThreads(1);
  };
  for (auto _ : state) {
    load(20);
    state.counters["start_KiB"] = static_cast<double>(Host().ResidentKiB());
    load(1000);
    state.counters["after_1000_KiB"] = static_cast<double>(Host().ResidentKiB());
    load(1000);
    state.counters["after_2000_KiB"] = static_cast<double>(Host().ResidentKiB());
    load(1000);
    state.counters["after_3000_KiB"] = static_cast<double>(Host().ResidentKiB());
    load(1000);
    state.counters["after_4000_KiB"] = static_cast<double>(Host().ResidentKiB());
  }
}
BENCHMARK(BM_HostMemoryOverPageLoads)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varkel::host

BENCHMARK_MAIN();
