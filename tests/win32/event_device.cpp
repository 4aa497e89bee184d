// A device library with no readers whose waits return the insertions a test
// makes through TestInsertKey, one each.
#include <windows.h>


#include "device/pell.h"

namespace {

HANDLE g_inserted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
char g_reader[64];

}  // namespace

extern "C" {

__declspec(dllexport) void TestInsertKey(const char* reader) {
  lstrcpynA(g_reader, reader, sizeof g_reader);
  SetEvent(g_inserted);
}

PELL_EXPORT uint32_t PELLAPI PellWaitForDevEvent(char* readerName, uint32_t* capacity,
                                                 uint32_t* event) {
  WaitForSingleObject(g_inserted, INFINITE);
  lstrcpynA(readerName, g_reader, static_cast<int>(*capacity));
  *event = varkel::pell::kEventInsert;
  return 0;
}

PELL_EXPORT uint32_t PELLAPI PellListReaders(char* list, uint32_t* size, uint32_t*) {
  if (list && *size >= 1) list[0] = 0;
  *size = 1;
  return 0;
}

constexpr uint32_t kNoReader = 0x8010002E;  // SCARD_E_NO_READERS_AVAILABLE

PELL_EXPORT uint32_t PELLAPI PellGetDevState(const char*, uint32_t*) {
  return kNoReader;
}
PELL_EXPORT uint32_t PELLAPI PellConnectDev(const char*, uint32_t*) {
  return kNoReader;
}
PELL_EXPORT uint32_t PELLAPI PellDisconnectDev(uint32_t) {
  return 0;
}
PELL_EXPORT uint32_t PELLAPI PellTransmit(uint32_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*,
                                          uint32_t*) {
  return kNoReader;
}
PELL_EXPORT uint32_t PELLAPI PellGetATR(uint32_t, uint8_t*, uint32_t*) {
  return kNoReader;
}
}
