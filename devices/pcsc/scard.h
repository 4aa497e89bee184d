// The SCard API as both platforms offer it: pcsc-lite here, winscard.dll on
// Windows (built narrow, so the names are the A calls), the few limits
// pcsc-lite names that Windows does not, and what the device library's calls
// share with the bridge that carries them under Wine.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <winscard.h>

#include <cstddef>

namespace varkel::pcsc {
// Windows' own limit for one status call.
constexpr size_t kMaxStatusEntries = MAXIMUM_SMARTCARD_READERS;
constexpr size_t kAtrRoom = SCARD_ATR_LENGTH;
// The longest extended answer: 65536 data bytes and the status word.
constexpr size_t kResponseRoom = 65536 + 2;
}  // namespace varkel::pcsc
#else
#include <winscard.h>

#include <cstddef>

namespace varkel::pcsc {
// The most entries one SCardGetStatusChange takes.
constexpr size_t kMaxStatusEntries = PCSCLITE_MAX_READERS_CONTEXTS;
constexpr size_t kAtrRoom = MAX_ATR_SIZE;
constexpr size_t kResponseRoom = MAX_BUFFER_SIZE_EXTENDED;
}  // namespace varkel::pcsc
#endif

#include <cstdint>

namespace varkel::pcsc {

// The protocol header a transmit on a card of this protocol sends.
inline const SCARD_IO_REQUEST* SendPci(DWORD protocol) {
  switch (protocol) {
    case SCARD_PROTOCOL_T0:
      return SCARD_PCI_T0;
    case SCARD_PROTOCOL_T1:
      return SCARD_PCI_T1;
    default:
      return SCARD_PCI_RAW;
  }
}

// A PC/SC result as the contract's 32-bit status, unchanged.
inline uint32_t Code(LONG result) {
  return static_cast<uint32_t>(result);
}

}  // namespace varkel::pcsc
