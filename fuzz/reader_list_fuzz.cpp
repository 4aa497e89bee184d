// The reader list as a device library reports it: any bytes and any size
// claimed for them, through the reader scan of GetDevState and OpenDevice.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "card/session_methods.h"
#include "device/device_library.h"
#include "failing_allocations.h"

namespace {

std::span<const uint8_t> g_list;
uint32_t g_reportedSize = 0;

uint32_t FuzzListReaders(char* list, uint32_t* size, uint32_t* word) {
  *word = 0;
  if (!list) {
    *size = g_reportedSize;
    return 0;
  }
  const size_t n = std::min<size_t>(*size, g_list.size());
  std::memcpy(list, g_list.data(), n);
  *size = static_cast<uint32_t>(n);
  return 0;
}

// A key is in every reader whose name has an odd length; names are read
// as the C strings the contract promises.
uint32_t FuzzGetDevState(const char* reader, uint32_t* state) {
  *state = std::strlen(reader) % 2 ? 0x20 : 0;
  return 0;
}

uint32_t FuzzConnectDev(const char* reader, uint32_t* card) {
  *card = static_cast<uint32_t>(std::strlen(reader));
  return 0;
}

}  // namespace

// First two bytes: the size the library claims (big-endian; capped so a
// claim cannot ask for more memory than a fuzz run has). The rest is the list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  varkel::fuzz::RunAndRunShortOfMemory(data, size, [&] {
    varkel::DeviceEntryPoints device;
    device.PellListReaders = FuzzListReaders;
    device.PellGetDevState = FuzzGetDevState;
    device.PellConnectDev = FuzzConnectDev;
    varkel::g_pell = device;  // whatever library the module bound
    g_reportedSize = static_cast<uint32_t>(data[0] << 8 | data[1]);
    g_list = std::span(data + 2, size - 2);

    (void)varkel::card::GetDevState(nullptr);
    static const int page = 0;  // one page: its sessions stay bounded
    (void)varkel::card::OpenDevice(0, &page);
  });
  return 0;
}
