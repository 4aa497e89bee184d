// Copying what PC/SC hands back into the caller's areas: never past the
// capacity the caller gave.
#pragma once

#include "scard.h"

#include <cstdint>
#include <span>

namespace varkel::pcsc {

// Copies bytes into area (capacity *length) and sets *length to their count.
// Bytes that do not fit: SCARD_E_INSUFFICIENT_BUFFER, *length the size needed,
// nothing written.
LONG CopyOut(std::span<const uint8_t> bytes, uint8_t* area, uint32_t* length);

// Splits a card's answer (data, then SW1 SW2) into the data, copied as by
// CopyOut, and the status word, SW1 in bits 8 to 15 and SW2 in bits 0 to 7.
// An answer without a status word is SCARD_F_COMM_ERROR. On failure
// *statusWord is left as it was.
LONG SplitResponse(std::span<const uint8_t> answer, uint8_t* area, uint32_t* length,
                   uint32_t* statusWord);

}  // namespace varkel::pcsc
