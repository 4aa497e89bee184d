// One page's GetUserName while N other pages loop on OrvCrypt, each page a
// thread with a control of its own, as in the host. The peer is the same
// call with no other page (N = 0): OrvCrypt's 50 ms wait is no card work,
// so it should cost the other pages next to nothing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/identifiers.h"
#include "host/module_client.h"

namespace varkel {
namespace {

namespace fs = std::filesystem;

std::u16string Call(IDispatch* control, const std::u16string& method,
                    std::vector<VARIANT> args = {}) {
  return host::CallMethod(control, method, args).result;
}

VARIANT Number(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

class SimulatedKey {
 public:
  SimulatedKey() {
    std::string pattern = (fs::temp_directory_path() / "varkel-card-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder_ = pattern;
    ::setenv("VARKEL_SIM_DIR", (folder_ / "sim").c_str(), 1);
    const std::string image = "'" + (folder_ / "token.json").string() + "'";
    const std::string tool = std::string("'") + VARKEL_TOOL + "' token ";
    if (std::system((tool + "init " + image + " --name Alice >/dev/null").c_str()) != 0 ||
        std::system((tool + "insert " + image + " >/dev/null").c_str()) != 0) {
      std::abort();
    }
    host::SelectDevice("sim");
    std::string error;
    module_ = host::ControlModule::Load(host::DefaultModulePath(), &error);
    if (!module_) std::abort();
  }
  ~SimulatedKey() {
    module_.reset();
    fs::remove_all(folder_);
  }

  ComPtr<IDispatch> Control() {
    ComPtr<IDispatch> control;
    if (module_->CreateControl(CLSID_Varkel, &control) != S_OK) std::abort();
    return control;
  }

 private:
  fs::path folder_;
  std::unique_ptr<host::ControlModule> module_;
};

SimulatedKey& Key() {
  static SimulatedKey key;
  return key;
}

void BM_GetUserNameWhilePagesCallOrvCrypt(benchmark::State& state) {
  ComPtr<IDispatch> page = Key().Control();
  Call(page.Get(), u"OpenDevice", {Number(0)});
  std::atomic<bool> stop{false};
  std::atomic<long> crypts{0};
  std::vector<std::thread> others;
  for (int i = 0; i < state.range(0); ++i) {
    others.emplace_back([&] {
      ComPtr<IDispatch> other = Key().Control();
      while (!stop) {
        BStr data(u"0123456789ABCDEF");
        VARIANT text;
        VariantInit(&text);
        text.vt = VT_BSTR;
        text.bstrVal = data.Get();
        Call(other.Get(), u"OrvCrypt", {Number(0), Number(0), Number(0), text, Number(16)});
        ++crypts;
      }
    });
  }
  // Every other page is inside its first call before timing starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (auto _ : state) {
    if (Call(page.Get(), u"GetUserName", {Number(0)}) != u"Alice") {
      state.SkipWithError("GetUserName failed");
      break;
    }
  }
  stop = true;
  for (std::thread& other : others) other.join();
  state.counters["orvcrypt_calls"] = static_cast<double>(crypts.load());
}
BENCHMARK(BM_GetUserNameWhilePagesCallOrvCrypt)
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Arg(15)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varkel

BENCHMARK_MAIN();
