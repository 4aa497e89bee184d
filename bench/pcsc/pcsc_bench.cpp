// ReadFileEx and GetUserName through the module on the PC/SC device library,
// against the same APDUs sent with SCardTransmit in the same run; and the time
// from a key connecting to vpcd to the page's DevChangeEvent line. Runs on a
// pcscd of its own in private namespaces, like the real-stack tests (root).
#include <benchmark/benchmark.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <future>
#include <thread>

#include "module_side.h"
#include "private_stack.h"
#include "session_page.h"
#include "token/sim_card.h"
#include "vpcd_link.h"

namespace varkel::test {
namespace {

constexpr uint16_t kPort = 35963;
const std::string kReader = "Varkel Bench 00 00";

struct Stack {
  TempDir dir;
  Pcscd pcscd{dir.path(), {{"Varkel Bench", kPort}}};
  fs::path image;
  std::optional<VirtualKey> key;  // in the first slot
};
Stack* g_stack = nullptr;

bench::ModuleSession& Module() {
  static bench::ModuleSession session;
  return session;
}

bench::DirectSession& Direct() {
  static bench::DirectSession session(kReader);
  return session;
}

void BM_ReadFileEx_Module(benchmark::State& state) {
  for (auto _ : state) {
    if (Module().ReadFileEx() != u"00112233445566778899AABBCCDDEEFF") {
      state.SkipWithError("ReadFileEx failed");
    }
  }
}
BENCHMARK(BM_ReadFileEx_Module)->Unit(benchmark::kMicrosecond);

void BM_ReadFileEx_SCardTransmit(benchmark::State& state) {
  for (auto _ : state) Direct().ReadFileEx();
}
BENCHMARK(BM_ReadFileEx_SCardTransmit)->Unit(benchmark::kMicrosecond);

void BM_GetUserName_Module(benchmark::State& state) {
  for (auto _ : state) {
    if (Module().GetUserName() != u"Alice") state.SkipWithError("GetUserName failed");
  }
}
BENCHMARK(BM_GetUserName_Module)->Unit(benchmark::kMicrosecond);

void BM_GetUserName_SCardTransmit(benchmark::State& state) {
  for (auto _ : state) Direct().GetUserName();
}
BENCHMARK(BM_GetUserName_SCardTransmit)->Unit(benchmark::kMicrosecond);

// From the key's connection to vpcd to the DevChangeEvent line of
// `varkel session --device pcsc`: mostly pcscd's polling of the reader.
void BM_InsertionToDevChangeEvent(benchmark::State& state) {
  SessionPage page("pcsc", g_stack->dir.path() / "session.log");
  page.Call("StartMonitor", {""});
  std::this_thread::sleep_for(300ms);  // the watcher takes its first look
  std::string error;
  for (auto _ : state) {
    auto card = token::SimCard::Open(g_stack->image, &error);
    int stopFd = eventfd(0, EFD_CLOEXEC);
    const auto start = std::chrono::steady_clock::now();
    // The second slot: the key in the first one serves the other benchmarks.
    int socketFd = vcard::ConnectToVpcd("127.0.0.1", kPort + 1, &error);
    auto served =
        std::async(std::launch::async, [&] { return vcard::Serve(socketFd, stopFd, *card); });
    auto inserted = page.NextEvent();
    const auto end = std::chrono::steady_clock::now();
    if (!inserted || inserted->action != "insert") state.SkipWithError("no insertion event");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    uint64_t one = 1;
    if (write(stopFd, &one, sizeof one) != sizeof one) state.SkipWithError("eventfd");
    served.get();
    close(socketFd);
    close(stopFd);
    if (!page.NextEvent()) state.SkipWithError("no removal event");
  }
}
BENCHMARK(BM_InsertionToDevChangeEvent)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varkel::test

int main(int argc, char** argv) {
  using namespace varkel::test;
  EnterPrivateStack();
  std::signal(SIGPIPE, SIG_IGN);
  Stack stack;
  g_stack = &stack;
  stack.pcscd.Start();
  stack.image = WriteAliceImage(stack.dir.path());
  stack.key.emplace(stack.image, kPort, stack.dir.path() / "vcard.log");
  if (!WaitForKey(kReader, true)) {
    std::fprintf(stderr, "the key did not come\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
