// WebSocket frames as a page sends them (masked with a fixed key), for tests
// that hand the host bytes of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varkel::host {

inline std::string PageFrame(uint8_t first, std::string_view payload, bool masked = true) {
  std::string frame(1, static_cast<char>(first));
  const size_t size = payload.size();
  const char maskBit = masked ? '\x80' : '\0';
  if (size < 126) {
    frame += static_cast<char>(maskBit | size);
  } else if (size <= 0xFFFF) {
    frame += static_cast<char>(maskBit | 126);
    frame += static_cast<char>(size >> 8);
    frame += static_cast<char>(size & 0xFF);
  } else {
    frame += static_cast<char>(maskBit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame += static_cast<char>((static_cast<uint64_t>(size) >> shift) & 0xFF);
    }
  }
  const char key[4] = {'\x12', '\x34', '\x56', '\x78'};
  if (masked) frame.append(key, 4);
  for (size_t i = 0; i < size; ++i) frame += masked ? payload[i] ^ key[i & 3] : payload[i];
  return frame;
}

// A close frame's payload: the code, then the reason.
inline std::string PageClose(uint16_t code, std::string_view reason = {}) {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} +
         std::string(reason);
}

}  // namespace varkel::host
