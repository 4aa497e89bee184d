// The ATR as the card and the device library hand it over: any bytes, and
// any length reported for them, through the ATR walk and the card type.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "card/atr.h"
#include "device/device_library.h"
#include "failing_allocations.h"

namespace {

std::span<const uint8_t> g_atr;
uint32_t g_reportedLength = 0;

uint32_t FuzzGetATR(uint32_t, uint8_t* atr, uint32_t* length) {
  const size_t n = std::min<size_t>(*length, g_atr.size());
  std::memcpy(atr, g_atr.data(), n);
  *length = g_reportedLength ? g_reportedLength : static_cast<uint32_t>(n);
  return 0;
}

}  // namespace

// First byte: 0 reports the length truthfully, any other value is reported
// as the length whatever was copied. The rest is the ATR.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  varkel::fuzz::RunAndRunShortOfMemory(data, size, [&] {
    varkel::DeviceEntryPoints device;
    device.PellGetATR = FuzzGetATR;
    varkel::g_pell = device;  // whatever library the module bound
    g_reportedLength = data[0];
    g_atr = std::span(data + 1, size - 1);

    uint32_t value = 0;
    (void)varkel::card::GetAtrHistoricalByte(0, &value);
    int32_t type = 0;
    (void)varkel::card::GetCardType(0, &type);
  });
  return 0;
}
