// Card methods of controls on different threads never interleave: the
// card's selected file is shared by every page.
#include <string>
#include <thread>
#include <vector>

#include "card/card_handle.h"
#include "card_script.h"
#include "control/varkel_ctrl.h"
#include "platform/com_ptr.h"

namespace varkel {
namespace {

using test::FileBytes;
using test::TransferSize;

constexpr DISPID kReadFileEx = 10;
constexpr int kCallsPerThread = 20;
// Exchanges of one ReadFileEx: select, transfer-size query, read.
constexpr size_t kExchangesPerCall = 3;

class CardLockTest : public test::ScriptedTest {};

OleString ReadFileExOn(IDispatch* control) {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  Variant result;
  EXPECT_EQ(
      control->Invoke(kReadFileEx, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
      S_OK);
  return result.vt == VT_BSTR ? OleString(result.bstrVal) : OLESTR("");
}

TEST_F(CardLockTest, TwoControlsOnTwoThreadsTakeTurnsPerMethod) {
  test::SetTransmitDelay(std::chrono::microseconds(200));
  for (int i = 0; i < 2 * kCallsPerThread; ++i) {
    test::Expect({{"00 A4 02 00 02 00 01", "9000"},
                  TransferSize("6D00"),
                  {"00 B0 00 00 10", FileBytes(0, 16) + "9000"}});
  }
  auto page = [] {
    ComPtr<IDispatch> control;
    ASSERT_EQ(CVarkelCtrl::CreateInstance(nullptr, IID_IDispatch, control.PutVoid()), S_OK);
    for (int i = 0; i < kCallsPerThread; ++i) {
      EXPECT_EQ(ReadFileExOn(control.Get()), OLESTR("000102030405060708090A0B0C0D0E0F"));
    }
  };
  std::thread first(page);
  std::thread second(page);
  first.join();
  second.join();

  // Each method's exchanges come from one thread, in one run.
  const std::vector<test::Call> calls = test::Calls();
  ASSERT_EQ(calls.size(), 2 * kCallsPerThread * kExchangesPerCall);
  for (size_t i = 0; i < calls.size(); i += kExchangesPerCall) {
    for (size_t j = 1; j < kExchangesPerCall; ++j) {
      EXPECT_EQ(calls[i + j].thread, calls[i].thread)
          << "call " << i + j << ": " << calls[i + j].text;
    }
  }
}

}  // namespace
}  // namespace varkel
