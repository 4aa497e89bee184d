// A short command APDU as ISO/IEC 7816-4 lays it out: CLA INS P1 P2, then
// nothing (case 1), Le (case 2), Lc and data (case 3), or Lc, data and Le
// (case 4).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace varkel::token {

struct CommandApdu {
  uint8_t cla = 0;
  uint8_t ins = 0;
  uint8_t p1 = 0;
  uint8_t p2 = 0;
  std::span<const uint8_t> data;
  bool hasLe = false;
  // Bytes the reader expects back: 1 to 256 (Le 00) with an Le, else 0.
  uint32_t ne = 0;
};

// nullopt when the length fits none of the four cases (extended lengths included).
std::optional<CommandApdu> ParseCommandApdu(std::span<const uint8_t> bytes);

}  // namespace varkel::token
