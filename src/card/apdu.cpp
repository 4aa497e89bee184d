/*
 * Builds command APDUs in a fixed 260-byte area. The named commands pass their constants to
 * withData or withLe, which lay down the header, the fifth byte and any data, and record how much
 * of the area is in use; copies carry over both.
 */
#include "card/apdu.h"

#include <algorithm>
#include <stdexcept>

namespace varkel::card {

CommandApdu CommandApdu::select(uint16_t fileId) {
  // File 3F00 gives 00 A4 02 00 02 3F 00, the second 02 being the Lc that withData adds.
  const uint8_t id[] = {static_cast<uint8_t>(fileId >> 8), static_cast<uint8_t>(fileId)};
  return withData(0x00, 0xA4, 0x02, 0x00, id);
}

CommandApdu CommandApdu::transferSizeQuery() {
  return withLe(0x80, 0xCA, 0x00, 0x0B, 0x02);
}

CommandApdu CommandApdu::readBinary(uint16_t position, uint8_t le) {
  return withLe(0x00, 0xB0, static_cast<uint8_t>(position >> 8), static_cast<uint8_t>(position),
                le);
}

CommandApdu CommandApdu::getResponse(uint8_t le) {
  return withLe(0x00, 0xC0, 0x00, 0x00, le);
}

CommandApdu CommandApdu::withData(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                                  std::span<const uint8_t> data) {
  // Every command of ours is built from constants; a longer one is a bug.
  if (data.size() > kMaxData) throw std::length_error("APDU data longer than 255 bytes");
  CommandApdu c;
  (*c.bytes_)[0] = cla;
  (*c.bytes_)[1] = ins;
  (*c.bytes_)[2] = p1;
  (*c.bytes_)[3] = p2;
  (*c.bytes_)[4] = static_cast<uint8_t>(data.size());
  // The size test above keeps this copy within the area and the length within the single Lc byte.
  std::ranges::copy(data, c.bytes_->begin() + 5);
  c.size_ = 5 + data.size();
  return c;
}

CommandApdu CommandApdu::withLe(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t le) {
  CommandApdu c;
  *c.bytes_ = {cla, ins, p1, p2, le};
  c.size_ = 5;
  return c;
}

// Written out because Wiped cannot be copied. The new command has its own area and wipes it when
// it goes.
CommandApdu::CommandApdu(const CommandApdu& other) : size_(other.size_) {
  *bytes_ = *other.bytes_;
}

// The whole area is overwritten: nothing of the old command stays.
CommandApdu& CommandApdu::operator=(const CommandApdu& other) {
  *bytes_ = *other.bytes_;
  size_ = other.size_;
  return *this;
}

}  // namespace varkel::card
