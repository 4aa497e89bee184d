// Six of the seven exports; each answers with a result of its own, so a test
// can tell that a call reached this library.
#include <cstring>

#include "device/pell.h"

namespace {

constexpr char kReaders[] = "Fake Reader\0";  // one name, then the empty one

}  // namespace

extern "C" {

PELL_EXPORT uint32_t PELLAPI PellListReaders(char* list, uint32_t* size, uint32_t* /*word*/) {
  if (list && *size >= sizeof kReaders) std::memcpy(list, kReaders, sizeof kReaders);
  *size = sizeof kReaders;
  return 0;
}

PELL_EXPORT uint32_t PELLAPI PellGetDevState(const char* /*reader*/, uint32_t* state) {
  *state = varkel::pell::kStatePresent;
  return 0;
}

PELL_EXPORT uint32_t PELLAPI PellConnectDev(const char* /*reader*/, uint32_t* card) {
  *card = 0x1234;
  return 0;
}

PELL_EXPORT uint32_t PELLAPI PellDisconnectDev(uint32_t /*card*/) {
  return 0;
}

PELL_EXPORT uint32_t PELLAPI PellTransmit(uint32_t /*card*/, const uint8_t* /*command*/,
                                          uint32_t /*commandLength*/, uint8_t* /*response*/,
                                          uint32_t* responseLength, uint32_t* statusWord) {
  *responseLength = 0;
  *statusWord = 0x9000;
  return 0;
}

// Never an event: a distinct failure.
PELL_EXPORT uint32_t PELLAPI PellWaitForDevEvent(char* /*readerName*/, uint32_t* /*capacity*/,
                                                 uint32_t* /*event*/) {
  return 0x5A5A;
}
}
