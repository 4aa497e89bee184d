// The results the simulated device library gives: PC/SC's values, so a
// caller sees the same code for the same fault as with real readers.
#pragma once

#include <cstdint>

namespace varkel::sim {

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kInternalError = 0x80100001;       // SCARD_F_INTERNAL_ERROR
constexpr uint32_t kInvalidHandle = 0x80100003;       // SCARD_E_INVALID_HANDLE
constexpr uint32_t kInvalidParameter = 0x80100004;    // SCARD_E_INVALID_PARAMETER
constexpr uint32_t kNoMemory = 0x80100006;            // SCARD_E_NO_MEMORY
constexpr uint32_t kInsufficientBuffer = 0x80100008;  // SCARD_E_INSUFFICIENT_BUFFER
constexpr uint32_t kUnknownReader = 0x80100009;       // SCARD_E_UNKNOWN_READER
constexpr uint32_t kNoSmartcard = 0x8010000C;         // SCARD_E_NO_SMARTCARD
constexpr uint32_t kUnresponsiveCard = 0x80100066;    // SCARD_W_UNRESPONSIVE_CARD
constexpr uint32_t kRemovedCard = 0x80100069;         // SCARD_W_REMOVED_CARD

}  // namespace varkel::sim
