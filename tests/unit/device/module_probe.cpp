// Loads the real module as a page's host would and reports what it saw, one
// word at a time, on stdout. Run by module_test in a process of its own per
// case, so that the module's loader binds under that case's setting.
//   module_probe fallback   whether PellCommand.dll beside the module was bound
//   module_probe answers    GetLibVersion, StartMonitor and the threads it started
//   module_probe hold       a monitor thread holds the module until it ends
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "control/identifiers.h"
#include "support/await.h"
#include "events.h"
#include "platform/com.h"
#include "platform/com_ptr.h"

namespace varkel {
namespace {


std::string OutputFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}
std::string ModulePath() {
  return OutputFolder() + "libvarkel.so";
}

int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

bool IsLoaded(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

using test::Await;

// A page's view of the module: one control, methods called by name.
class ModuleClient {
 public:
  ModuleClient() : module_(dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!module_) return;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(dlsym(module_, "DllGetClassObject"));
    ComPtr<IClassFactory> factory;
    if (get && SUCCEEDED(get(CLSID_Varkel, IID_IClassFactory, factory.PutVoid())) && factory) {
      factory->CreateInstance(nullptr, IID_IDispatch, control_.PutVoid());
    }
  }
  ~ModuleClient() {
    control_.Reset();
    if (module_) dlclose(module_);
  }
  ModuleClient(const ModuleClient&) = delete;
  ModuleClient& operator=(const ModuleClient&) = delete;

  bool Ready() const { return module_ && control_; }
  void ReleaseControl() { control_.Reset(); }

  // The result string (ASCII), or "error" when the call fails.
  std::string Call(const char16_t* method, std::initializer_list<const char16_t*> args = {}) {
    OLECHAR name[32] = {};
    std::u16string_view(method).copy(name, 31);
    LPOLESTR names[] = {name};
    DISPID dispid = DISPID_UNKNOWN;
    if (FAILED(control_->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid))) return "error";
    std::vector<BStr> texts;
    std::vector<VARIANTARG> given(args.size());
    size_t slot = args.size();
    for (const char16_t* a : args) {  // last first
      texts.emplace_back(a);
      VARIANTARG& v = given[--slot];
      VariantInit(&v);
      v.vt = VT_BSTR;
      v.bstrVal = texts.back().Get();
    }
    DISPPARAMS params{given.data(), nullptr, static_cast<UINT>(given.size()), 0};
    Variant result;
    if (FAILED(control_->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr,
                                nullptr)) ||
        result.vt != VT_BSTR) {
      return "error";
    }
    const BStr text = BStr::Adopt(result.bstrVal);
    result.vt = VT_EMPTY;
    std::string ascii;
    for (const char16_t c : text.View()) ascii += static_cast<char>(c);
    return ascii;
  }

 private:
  void* module_;
  ComPtr<IDispatch> control_;
};

std::string Fallback() {
  ModuleClient client;
  if (!client.Ready()) return "no-module";
  return IsLoaded(OutputFolder() + "PellCommand.dll") ? "fallback" : "none";
}

std::string Answers() {
  ModuleClient client;
  if (!client.Ready()) return "no-module";
  const std::string version = client.Call(u"GetLibVersion");
  const int threads = ThreadCount();
  const std::string started = client.Call(u"StartMonitor", {u""});
  return version + " [" + started + "] " + std::to_string(ThreadCount() - threads);
}

// Needs VARKEL_DEVICE_LIB to name the events test device library.
std::string Hold() {
  std::string report;
  int threads = 0;  // with the monitor thread
  {
    ModuleClient client;
    if (!client.Ready()) return "no-module";
    report += client.Call(u"StartMonitor", {u""}) == "" ? "started" : "not-started";
    if (!FakeEventsAwait(1, 0, 20000)) return report + " no-wait";
    threads = ThreadCount();
  }
  // The page has let the control and the module go.
  report += IsLoaded(ModulePath()) ? " held" : " unloaded-early";
  FakeEventsReport("Reader A", 1);
  report += Await([] { return !IsLoaded(ModulePath()); }) ? " released" : " still-held";
  report += Await([&] { return ThreadCount() == threads - 1; }) ? " ended" : " thread-left";
  return report;
}

}  // namespace
}  // namespace varkel

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  std::string report;
  if (command == "fallback") {
    report = varkel::Fallback();
  } else if (command == "answers") {
    report = varkel::Answers();
  } else if (command == "hold") {
    report = varkel::Hold();
  } else {
    std::fprintf(stderr, "usage: module_probe fallback|answers|hold\n");
    return 2;
  }
  std::printf("%s\n", report.c_str());
  return 0;
}
