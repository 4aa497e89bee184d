// Command APDUs as values (ISO/IEC 7816-4, short form): the header
// CLA INS P1 P2, then Lc and data, or Le. A command may carry a PIN code,
// so its bytes are wiped when it goes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/wiped.h"

namespace varkel::card {

class CommandApdu {
 public:
  // 00 A4 02 00 02 FH FL: SELECT FILE by file identifier, high byte first.
  static CommandApdu select(uint16_t fileId);
  // 80 CA 00 0B 02: the card's transfer size (GET DATA, proprietary class).
  static CommandApdu transferSizeQuery();
  // 00 B0 P1 P2 Le: READ BINARY at byte position P1 P2 of the selected
  // file, high byte first; Le 00 asks for 256 bytes.
  static CommandApdu readBinary(uint16_t position, uint8_t le);
  // 00 C0 00 00 Le: GET RESPONSE for the Le bytes a 61xx answer announced.
  static CommandApdu getResponse(uint8_t le);

  // CLA INS P1 P2 Lc data, Lc being the size of data (at most 255 bytes).
  static CommandApdu withData(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                              std::span<const uint8_t> data);
  // CLA INS P1 P2 Le.
  static CommandApdu withLe(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t le);

  CommandApdu(const CommandApdu& other);
  CommandApdu& operator=(const CommandApdu& other);

  std::span<const uint8_t> bytes() const { return {bytes_->data(), size_}; }

 private:
  CommandApdu() = default;

  static constexpr size_t kMaxData = 255;
  SecureBytes<5 + kMaxData> bytes_;
  size_t size_ = 0;
};

}  // namespace varkel::card
