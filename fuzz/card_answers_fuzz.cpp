// Card answers as the device library hands them over: any status words, any
// data, and any length reported for it, through the chunked reads of the
// user name (and the ATR behind the chunk size).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "card/user_name.h"
#include "device/device_library.h"

namespace {

// The rest of the fuzzer's bytes, taken from the front as the card answers.
std::span<const uint8_t> g_input;

uint8_t Take() {
  if (g_input.empty()) return 0;
  const uint8_t b = g_input[0];
  g_input = g_input.subspan(1);
  return b;
}

// Each answer: SW1, SW2, a data size, a reported length (0: the truth), data.
uint32_t FuzzTransmit(uint32_t, const uint8_t*, uint32_t, uint8_t* response,
                      uint32_t* responseLength, uint32_t* statusWord) {
  if (g_input.empty()) return 0x80100016;  // the card is gone
  const uint32_t sw = Take() << 8 | Take();
  const uint8_t asked = Take();
  const uint8_t reported = Take();
  const size_t size = std::min<size_t>({asked, *responseLength, g_input.size()});
  std::memcpy(response, g_input.data(), size);
  g_input = g_input.subspan(size);
  *responseLength = reported ? reported : static_cast<uint32_t>(size);
  *statusWord = sw;
  return 0;
}

uint32_t FuzzGetATR(uint32_t, uint8_t* atr, uint32_t* length) {
  const uint8_t asked = Take();
  const size_t size = std::min<size_t>({asked, *length, g_input.size()});
  std::memcpy(atr, g_input.data(), size);
  g_input = g_input.subspan(size);
  *length = static_cast<uint32_t>(size);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  varkel::DeviceEntryPoints device;
  device.PellTransmit = FuzzTransmit;
  device.PellGetATR = FuzzGetATR;
  varkel::g_pell = device;  // whatever library the module bound
  g_input = std::span(data, size);

  char name[varkel::card::kUserNameBufferSize];
  if (varkel::card::ReadUserName(0, name) == 0 && std::strlen(name) >= sizeof name)
    __builtin_trap();
  return 0;
}
