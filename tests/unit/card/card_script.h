// Helpers for card conversations: a card file whose byte at position p is
// p's low byte, the steps that read it, and ATRs with a chosen walk byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/hex.h"
#include "scripted_test.h"

namespace varkel::test {

inline std::string HexByte(uint32_t b) {
  const uint8_t byte = static_cast<uint8_t>(b);
  return ToHex({&byte, 1});
}

// The file's bytes from position to position + size, as hex.
inline std::string FileBytes(uint32_t position, uint32_t size) {
  std::string hex;
  for (uint32_t i = 0; i < size; ++i) hex += HexByte(position + i);
  return hex;
}

inline std::vector<uint8_t> FileData(uint32_t position, uint32_t size) {
  std::vector<uint8_t> data;
  for (uint32_t i = 0; i < size; ++i) data.push_back(static_cast<uint8_t>(position + i));
  return data;
}

// READ BINARY of le bytes at position, answered with those bytes and 9000.
inline Step Read(uint32_t position, uint32_t le, uint32_t capacity) {
  return {"00 B0 " + HexByte(position >> 8) + HexByte(position) + HexByte(le),
          FileBytes(position, le == 0 ? 256 : le) + "9000", 0, capacity};
}

inline Step TransferSize(const std::string& answer) {
  return {"80 CA 00 0B 02", answer, 0, 128};
}

// 3B, T0 without interface bytes, then the walk's byte at index 3: 15 bytes,
// the shortest ATR the walk accepts.
inline std::string AtrWithWalkByte(uint32_t value) {
  return "3B 00 00 " + HexByte(value) + " 00 00 00 00 00 00 00 00 00 00 00";
}

}  // namespace varkel::test
