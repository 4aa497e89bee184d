// A script call by name through the dispatch, against the method called directly.
#include <benchmark/benchmark.h>

#include "control/varkel_ctrl.h"
#include "control/version.h"

namespace varkel {
namespace {

void BM_DirectCall(benchmark::State& state) {
  for (auto _ : state) {
    std::u16string text = GetLibVersion();
    // The direct side also builds and frees a BSTR, because a call through Invoke hands its string
    // back as one; without this the gap would include an allocation that only the dispatch side
    // paid for.
    BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    benchmark::DoNotOptimize(s);
    SysFreeString(s);
  }
}
BENCHMARK(BM_DirectCall);

// The lookup sits inside the timed loop, so each iteration pays for GetIDsOfNames as well as
// Invoke, like a caller that keeps no ids between calls.
void BM_DispatchByName(benchmark::State& state) {
  ComPtr<IDispatch> control;
  CVarkelCtrl::CreateInstance(nullptr, IID_IDispatch, control.PutVoid());
  std::u16string name = u"GetLibVersion";
  LPOLESTR names[] = {name.data()};
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  for (auto _ : state) {
    DISPID id = 0;
    control->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    Variant result;
    control->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result.bstrVal);
  }
}
BENCHMARK(BM_DispatchByName);

// Invoke gets a fixed id here, so the difference from BM_DispatchByName is the price of the
// lookup, as long as both ids reach the same method.
void BM_DispatchByDispid(benchmark::State& state) {
  ComPtr<IDispatch> control;
  CVarkelCtrl::CreateInstance(nullptr, IID_IDispatch, control.PutVoid());
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  for (auto _ : state) {
    Variant result;
    control->Invoke(12, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result.bstrVal);
  }
}
BENCHMARK(BM_DispatchByDispid);

}  // namespace
}  // namespace varkel

BENCHMARK_MAIN();
