// Card file 0001: its first 16 bytes are the key of the card-key cipher.
#pragma once

#include <cstdint>

namespace varkel::card {

constexpr uint16_t kKeyFile = 0x0001;
constexpr uint32_t kKeyFileReadLength = 16;

}  // namespace varkel::card
