// The user name in card file FF02: a 2-byte big-endian length, then the name
// as single-byte text in the reading thread's ANSI code page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result_codes.h"

namespace varkel::card {

constexpr uint16_t kUserNameFile = 0xFF02;
// At most 255 name bytes and the NUL that ends them.
constexpr size_t kUserNameBufferSize = 256;

// Leaves the name bytes and a NUL in name (kUserNameBufferSize bytes). A
// stored length above 255 gives kBadBuffer before the name is read.
ResultCode ReadUserName(uint32_t card, char* name);

}  // namespace varkel::card
