// Reading the selected card file in chunks of the card's transfer size.
#pragma once

#include <cstdint>

#include "base/result_codes.h"

namespace varkel::card {

// Chunk size when the card does not tell its transfer size.
constexpr uint32_t kDefaultChunkSize = 0x60;
// Chunk size for cards whose ATR walk gives a byte above 0x40.
constexpr uint32_t kLargeCardChunkSize = 0xF4;
// The most one short READ BINARY returns (Le 00).
constexpr uint32_t kMaxChunkSize = 256;

// Reads length bytes at offset (a byte position in the selected file) into
// buffer. 0 with *count = length when every chunk came whole. A card that
// answers a chunk with fewer bytes than asked ends the read there: 0, with
// only the bytes it sent in the buffer and counted in *count, so callers
// checking *count see the short read. Else the library's code or the
// status-word code; earlier chunks may then be in the buffer.
ResultCode ReadBinary(uint32_t card, uint32_t offset, uint8_t* buffer, uint32_t length,
                      uint32_t* count);
// kBadBuffer for a missing buffer or count, or when fewer than length
// bytes came; else ReadBinary's code.
ResultCode ReadBinaryChecked(uint32_t card, uint32_t offset, uint8_t* buffer, uint32_t length,
                             uint32_t* count);

}  // namespace varkel::card
