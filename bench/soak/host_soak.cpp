// varkel-host under a bounded soak: 64 pages for a few minutes while the key
// is inserted and removed every second, on the simulated key or on
// varkel-vcard behind a pcscd of our own (root: private namespaces, as the
// real-stack tests). Pages of three kinds:
//   steady    StartMonitor, then every other method one call at a time,
//             reading everything; their latencies are reported;
//   bursting  StartMonitor, then 300 calls written at once, then read;
//   silent    StartMonitor and 100 calls, never reading, closed after 5 s
//             and opened again (a tab that hangs, then goes).
// Sampled every second: the host's resident memory, threads and open files.
// Checked: every call of a reading page answered under its id, and each page's
// DevChangeEvent calls numbered without a gap, alternating insert/remove, as
// many as the key's changes while it monitored.
//
//   host_soak sim|pcsc [SECONDS]
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "private_stack.h"
#include "support/host_process.h"
#include "token/state_folder.h"

namespace varkel::soak {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace json = boost::json;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kSteadyPages = 40;
constexpr int kBurstingPages = 12;
constexpr int kSilentPages = 12;
constexpr int kBurst = 300;
constexpr uint16_t kVpcdPort = 35963;
const std::string kSimReader = "Varkel Virtual Reader 0";

double Seconds(Clock::time_point t, Clock::time_point since) {
  return std::chrono::duration<double>(t - since).count();
}

// The key's changes, with when each was made.
class Key {
 public:
  Key(bool pcsc, const fs::path& dir) : pcsc_(pcsc), dir_(dir) {
    image_ = test::WriteAliceImage(dir);
    if (pcsc_) {
      pcscd_.emplace(dir, std::vector<test::VpcdReader>{{"Varkel Soak", kVpcdPort}});
      pcscd_->Start();
    } else {
      stateFolder_ = dir / "sim";
    }
  }
  const fs::path& StateFolder() const { return stateFolder_; }

  void Toggle() {
    const bool insert = !inserted_;
    if (pcsc_) {
      if (insert) {
        vcard_ = std::make_unique<test::VirtualKey>(image_, kVpcdPort, dir_ / "vcard.log");
      } else {
        vcard_->Pull();
        vcard_.reset();
      }
    } else {
      std::string error;
      const bool done = insert ? token::InsertToken(stateFolder_, kSimReader, image_, &error)
                               : token::RemoveToken(stateFolder_, kSimReader, &error);
      if (!done) std::fprintf(stderr, "key: %s\n", error.c_str());
    }
    inserted_ = insert;
    std::lock_guard lock(mutex_);
    changes_.push_back(Clock::now());
  }
  // Changes made between from and to.
  int ChangesBetween(Clock::time_point from, Clock::time_point to) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(changes_.begin(), changes_.end(),
                                          [&](auto t) { return t > from && t < to; }));
  }
  int Changes() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(changes_.size());
  }

 private:
  bool pcsc_;
  fs::path dir_;
  fs::path image_;
  fs::path stateFolder_;
  std::optional<test::Pcscd> pcscd_;
  std::unique_ptr<test::VirtualKey> vcard_;
  bool inserted_ = false;
  std::mutex mutex_;
  std::vector<Clock::time_point> changes_;
};

class Host {
 public:
  Host(const std::string& device, const fs::path& stateFolder) : process_(device, stateFolder) {}
  uint16_t Port() const { return process_.Port(); }

  struct Sample {
    double at;
    long rssKiB;
    int threads;
    int files;
  };
  Sample Take(double at) const {
    const std::string proc = "/proc/" + std::to_string(process_.Pid());
    return {at, process_.ResidentKiB(), Count(proc + "/task"), Count(proc + "/fd")};
  }

 private:
  static int Count(const std::string& folder) {
    int n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      ++n;
    }
    return n;
  }
  bench::HostProcess process_;
};

// What every page tells at the end.
struct PageReport {
  long calls = 0;
  long answered = 0;
  long wrongAnswers = 0;  // an answer to an id not asked, or an error for a good call
  long failures = 0;      // the connection failed or an answer never came
  long eventGaps = 0;     // a seq skipped or repeated
  long eventRepeats = 0;  // the same action twice in a row
  long eventsMissing = 0;
  long eventsExtra = 0;
  std::vector<double> latencyUs;
  std::vector<double> getLibVersionUs;
};

// One WebSocket page from the host's own origin; reads time out, so that a
// call that never settles is counted rather than waited on for ever.
class Page {
 public:
  explicit Page(uint16_t port) : ws_(io_) {
    ws_.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
    timeval timeout{20, 0};
    ::setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout,
                 sizeof timeout);
    const std::string authority = "127.0.0.1:" + std::to_string(port);
    ws_.set_option(websocket::stream_base::decorator([authority](websocket::request_type& r) {
      r.set(beast::http::field::origin, "http://" + authority);
    }));
    ws_.handshake(authority, "/ws");
    ws_.text(true);
    if (!Read().as_object().contains("hello")) throw std::runtime_error("no greeting");
  }
  void Send(const std::string& text) { ws_.write(net::buffer(text)); }
  json::value Read() {
    buffer_.clear();
    ws_.read(buffer_);
    return json::parse(beast::buffers_to_string(buffer_.data()));
  }
  // Gone without a closing handshake, as a killed tab goes.
  void Drop() {
    beast::error_code ignored;
    ws_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    ws_.next_layer().close(ignored);
  }
  void Close() {
    beast::error_code ignored;
    ws_.close(websocket::close_code::normal, ignored);
  }

 private:
  net::io_context io_;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
};

std::string CallText(long id, const std::string& method, const json::array& args) {
  return json::serialize(json::object{{"id", id}, {"method", method}, {"args", args}});
}

// The methods after StartMonitor, with arguments a page would give.
const std::vector<std::pair<std::string, json::array>>& Methods() {
  static const std::vector<std::pair<std::string, json::array>> methods = {
      {"OpenDevice", {0}},
      {"GetDevState", {""}},
      {"GetUserName", {0}},
      {"VerifyUserPin", {0, "1234"}},
      {"ChangeUserPin", {0, "1234", "1234"}},
      {"UnLockUserPin", {"12345678", "1234"}},
      {"ReadFileEx", {}},
      {"OrvSHA1", {"abc", 3}},
      {"OrvCrypt", {0, 0, 0, "0123456789ABCDEF", 16}},
      {"GetLibVersion", {}},
      {"CloseDevice", {0}},
  };
  return methods;
}

// Keeps a page's DevChangeEvent calls in check as they come.
class EventCheck {
 public:
  void Take(const json::object& message, PageReport& report) {
    const auto seq = message.at("seq").to_number<int64_t>();
    if (seq != lastSeq_ + 1) ++report.eventGaps;
    lastSeq_ = seq;
    const std::string action(message.at("args").as_array().at(0).as_string());
    if (action == lastAction_) ++report.eventRepeats;
    lastAction_ = action;
    ++count_;
  }
  // Against the key's changes while the page monitored: those well inside
  // must all have come, none from outside.
  void Judge(Key& key, Clock::time_point from, Clock::time_point to, PageReport& report) {
    const int surely = key.ChangesBetween(from + 1500ms, to - 1500ms);
    const int atMost = key.ChangesBetween(from - 1500ms, to);
    if (count_ < surely) report.eventsMissing += surely - count_;
    if (count_ > atMost) report.eventsExtra += count_ - atMost;
  }

 private:
  int64_t lastSeq_ = 0;
  std::string lastAction_;
  int count_ = 0;
};

// Reads until the answer to id; events on the way are checked.
bool AwaitAnswer(Page& page, long id, EventCheck& events, PageReport& report) {
  for (;;) {
    const json::value message = page.Read();
    const json::object& object = message.as_object();
    if (object.contains("call")) {
      events.Take(object, report);
      continue;
    }
    if (object.contains("notice")) continue;
    const json::value* answerId = object.if_contains("id");
    if (!answerId || !answerId->is_int64() || answerId->as_int64() != id) {
      ++report.wrongAnswers;
      continue;
    }
    ++report.answered;
    if (object.contains("error")) ++report.wrongAnswers;
    return true;
  }
}

// A page that reads: StartMonitor, then `work` until told to stop, then one
// more call so that the events on their way have come, checked against the
// key's changes while it monitored.
template <class Work>
void ReadingPage(const char* kind, uint16_t port, Key& key, const std::atomic<bool>& stop,
                 PageReport& report, Work work) {
  try {
    Page page(port);
    EventCheck events;
    long id = 0;
    const auto call = [&](const std::string& method, const json::array& args) {
      page.Send(CallText(++id, method, args));
      ++report.calls;
      AwaitAnswer(page, id, events, report);
    };
    call("StartMonitor", {""});
    const auto from = Clock::now();
    while (!stop) work(page, id, events, call);
    call("GetLibVersion", {});
    events.Judge(key, from, Clock::now(), report);
    page.Close();
  } catch (const std::exception& e) {
    ++report.failures;
    std::fprintf(stderr, "%s page: %s\n", kind, e.what());
  }
}

void SteadyPage(uint16_t port, Key& key, const std::atomic<bool>& stop, PageReport& report) {
  size_t turn = 0;
  ReadingPage("steady", port, key, stop, report, [&](Page&, long&, EventCheck&, auto& call) {
    const auto& [method, args] = Methods()[turn++ % Methods().size()];
    const auto t0 = Clock::now();
    call(method, args);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    report.latencyUs.push_back(us);
    if (method == "GetLibVersion") report.getLibVersionUs.push_back(us);
  });
}

void BurstingPage(uint16_t port, Key& key, const std::atomic<bool>& stop, PageReport& report) {
  ReadingPage("bursting", port, key, stop, report,
              [&](Page& page, long& id, EventCheck& events, auto&) {
                const long first = id + 1;
                for (int i = 0; i < kBurst; ++i) {
                  page.Send(i % 2 ? CallText(++id, "OrvSHA1", {"abc", 3})
                                  : CallText(++id, "GetLibVersion", {}));
                }
                report.calls += kBurst;
                // Answers come in order: each page's calls run one at a time.
                for (long expect = first; expect <= id; ++expect) {
                  AwaitAnswer(page, expect, events, report);
                }
                std::this_thread::sleep_for(200ms);
              });
}

void SilentPage(uint16_t port, const std::atomic<bool>& stop, PageReport& report) {
  while (!stop) {
    try {
      Page page(port);
      long id = 0;
      page.Send(CallText(++id, "StartMonitor", {""}));
      for (int i = 0; i < 100; ++i) page.Send(CallText(++id, "OrvSHA1", {"abc", 3}));
      report.calls += 101;
      for (int i = 0; i < 50 && !stop; ++i) std::this_thread::sleep_for(100ms);
      page.Drop();
    } catch (const std::exception& e) {
      ++report.failures;
      std::fprintf(stderr, "silent page: %s\n", e.what());
    }
  }
}

double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  const size_t at = std::min(samples.size() - 1, static_cast<size_t>(p * samples.size()));
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at),
                   samples.end());
  return samples[at];
}

int Run(const std::string& device, int seconds) {
  test::TempDir dir;
  Key key(device == "pcsc", dir.path());
  Host host(device, key.StateFolder());
  const auto start = Clock::now();

  std::atomic<bool> stop{false};
  std::vector<PageReport> steady(kSteadyPages), bursting(kBurstingPages), silent(kSilentPages);
  std::vector<std::thread> pages;
  for (auto& report : steady) {
    pages.emplace_back([&] { SteadyPage(host.Port(), key, stop, report); });
  }
  for (auto& report : bursting) {
    pages.emplace_back([&] { BurstingPage(host.Port(), key, stop, report); });
  }
  for (auto& report : silent) {
    pages.emplace_back([&] { SilentPage(host.Port(), stop, report); });
  }

  std::vector<Host::Sample> samples;
  for (int second = 1; second <= seconds; ++second) {
    std::this_thread::sleep_until(start + std::chrono::seconds(second));
    key.Toggle();
    samples.push_back(host.Take(Seconds(Clock::now(), start)));
  }
  stop = true;
  for (auto& page : pages) page.join();
  std::this_thread::sleep_for(3s);
  const Host::Sample after = host.Take(Seconds(Clock::now(), start));

  // The first ten seconds fill the allocator and the pages' slots.
  long rssLow = LONG_MAX, rssHigh = 0;
  int threadsLow = INT_MAX, threadsHigh = 0, filesLow = INT_MAX, filesHigh = 0;
  for (const auto& s : samples) {
    if (s.at < 10) continue;
    rssLow = std::min(rssLow, s.rssKiB);
    rssHigh = std::max(rssHigh, s.rssKiB);
    threadsLow = std::min(threadsLow, s.threads);
    threadsHigh = std::max(threadsHigh, s.threads);
    filesLow = std::min(filesLow, s.files);
    filesHigh = std::max(filesHigh, s.files);
  }
  std::printf("device %s, %d s, %d key changes, %d pages (%d steady, %d bursting, %d silent)\n\n",
              device.c_str(), seconds, key.Changes(), kSteadyPages + kBurstingPages + kSilentPages,
              kSteadyPages, kBurstingPages, kSilentPages);
  std::printf(
      "| host, sampled each second | at 10 s | at the end | low..high from 10 s | after the pages "
      "left |\n");
  std::printf("|---|---|---|---|---|\n");
  const auto at10 =
      *std::find_if(samples.begin(), samples.end(), [](auto& s) { return s.at >= 10; });
  std::printf("| resident memory (MiB) | %.1f | %.1f | %.1f..%.1f | %.1f |\n", at10.rssKiB / 1024.0,
              samples.back().rssKiB / 1024.0, rssLow / 1024.0, rssHigh / 1024.0,
              after.rssKiB / 1024.0);
  std::printf("| threads | %d | %d | %d..%d | %d |\n", at10.threads, samples.back().threads,
              threadsLow, threadsHigh, after.threads);
  std::printf("| open files | %d | %d | %d..%d | %d |\n\n", at10.files, samples.back().files,
              filesLow, filesHigh, after.files);

  std::printf(
      "| pages | calls | answered | wrong answers | failures | event gaps | repeated actions | "
      "events missing | events extra |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  std::vector<double> latencies, versions;
  int problems = 0;
  for (auto* group : {&steady, &bursting, &silent}) {
    PageReport sum;
    for (const auto& r : *group) {
      sum.calls += r.calls;
      sum.answered += r.answered;
      sum.wrongAnswers += r.wrongAnswers;
      sum.failures += r.failures;
      sum.eventGaps += r.eventGaps;
      sum.eventRepeats += r.eventRepeats;
      sum.eventsMissing += r.eventsMissing;
      sum.eventsExtra += r.eventsExtra;
      latencies.insert(latencies.end(), r.latencyUs.begin(), r.latencyUs.end());
      versions.insert(versions.end(), r.getLibVersionUs.begin(), r.getLibVersionUs.end());
    }
    const char* name = group == &steady ? "steady" : group == &bursting ? "bursting" : "silent";
    const bool reads = group != &silent;
    std::printf("| %s | %ld | %s | %ld | %ld | %ld | %ld | %ld | %ld |\n", name, sum.calls,
                reads ? std::to_string(sum.answered).c_str() : "(never read)", sum.wrongAnswers,
                sum.failures, sum.eventGaps, sum.eventRepeats, sum.eventsMissing, sum.eventsExtra);
    problems += static_cast<int>(sum.failures + sum.eventGaps + sum.eventRepeats +
                                 sum.eventsMissing + sum.eventsExtra);
  }
  std::printf("\n| steady page call latency | p50 | p99 | max |\n|---|---|---|---|\n");
  std::printf("| every method (OrvCrypt waits 50 ms) | %.0f µs | %.0f µs | %.0f µs |\n",
              Percentile(latencies, 0.5), Percentile(latencies, 0.99), Percentile(latencies, 1.0));
  std::printf("| GetLibVersion | %.0f µs | %.0f µs | %.0f µs |\n", Percentile(versions, 0.5),
              Percentile(versions, 0.99), Percentile(versions, 1.0));
  return problems == 0 ? 0 : 1;
}

}  // namespace
}  // namespace varkel::soak

int main(int argc, char** argv) {
  const std::string device = argc > 1 ? argv[1] : "sim";
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 120;
  if ((device != "sim" && device != "pcsc") || seconds < 15) {
    std::fprintf(stderr, "usage: host_soak sim|pcsc [SECONDS, at least 15]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  // The namespaces are entered while the process has one thread.
  varkel::test::EnterPrivateStack();
  return varkel::soak::Run(device, seconds);
}
