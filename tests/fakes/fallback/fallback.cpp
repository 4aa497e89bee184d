// Loaded only to show which name the loader tried; one export is enough.
#include "device/pell.h"

extern "C" PELL_EXPORT uint32_t PELLAPI PellDisconnectDev(uint32_t /*card*/) {
  return 0;
}
