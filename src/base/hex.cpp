#include "base/hex.h"

namespace varkel {

namespace {

char HexDigit(uint8_t nibble) {
  return static_cast<char>(nibble < 10 ? 0x30 + nibble : 0x37 + nibble);
}

// The digit's value, or -1 for a character that is no hex digit.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ResultCode BytesToHex(const uint8_t* bytes, uint32_t count, char* text) {
  if (!bytes) return ResultCode::kBadBuffer;
  for (uint32_t i = 0; i < count; ++i) {
    text[2 * i] = HexDigit(bytes[i] >> 4);
    text[2 * i + 1] = HexDigit(bytes[i] & 0x0F);
  }
  return ResultCode::kOk;
}

ResultCode HexToBytes(const char* text, uint32_t length, uint8_t* bytes) {
  if (!text || !bytes) return ResultCode::kBadBuffer;
  uint32_t i = 0;
  // An odd text reads as if led by '0': its first digit is a whole byte.
  if (length % 2 == 1) {
    const int value = DigitValue(text[i++]);
    if (value < 0) return ResultCode::kBadHexDigit;
    *bytes++ = static_cast<uint8_t>(value);
  }
  for (; i < length; i += 2, ++bytes) {
    const int high = DigitValue(text[i]);
    if (high < 0) return ResultCode::kBadHexDigit;
    *bytes = static_cast<uint8_t>(high << 4);
    const int low = DigitValue(text[i + 1]);
    if (low < 0) return ResultCode::kBadHexDigit;
    *bytes = static_cast<uint8_t>(*bytes | low);
  }
  return ResultCode::kOk;
}

std::string ToHex(std::span<const uint8_t> bytes) {
  std::string text(2 * bytes.size(), '0');
  if (!bytes.empty()) BytesToHex(bytes.data(), static_cast<uint32_t>(bytes.size()), text.data());
  return text;
}

std::optional<std::vector<uint8_t>> ParseHex(std::string_view text) {
  if (text.size() % 2 != 0 || text.size() > UINT32_MAX) return std::nullopt;
  std::vector<uint8_t> bytes(text.size() / 2);
  if (!text.empty() && HexToBytes(text.data(), static_cast<uint32_t>(text.size()), bytes.data()) !=
                           ResultCode::kOk) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace varkel
