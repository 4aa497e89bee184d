// The SCard API as both platforms offer it: pcsc-lite here, winscard.dll on
// Windows (built narrow, so the names are the A calls), and the few limits
// pcsc-lite names that Windows does not.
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
