#include "card/atr.h"

#include <algorithm>
#include <array>
#include <bit>

#include "device/device_calls.h"

namespace varkel::card {

namespace {

template <size_t N>
ResultCode ReadAtr(uint32_t card, std::array<uint8_t, N>& atr, uint32_t* length) {
  *length = N;
  const ResultCode code = device::GetATR(card, atr.data(), length);
  *length = std::min<uint32_t>(*length, N);
  return code;
}

// Interface bytes announced by the high nibble of a T0 or TDi byte.
int Announced(uint8_t y) {
  return std::popcount(static_cast<unsigned>(y >> 4));
}

}  // namespace

ResultCode GetAtrHistoricalByte(uint32_t card, uint32_t* value) {
  if (!value) return ResultCode::kBadBuffer;
  std::array<uint8_t, 64> atr{};
  uint32_t length = 0;
  if (const ResultCode code = ReadAtr(card, atr, &length); Failed(code)) return code;
  if (atr[0] != 0x3B && atr[0] != 0x3F) return ResultCode::kBadAtr;

  // Every pass stays 14 bytes inside the ATR, so the two steps after the
  // walk stay inside it too.
  uint32_t pos = 1;
  int passes = 0;
  for (;;) {
    const bool td = (atr[pos] & 0x80) != 0;
    pos += static_cast<uint32_t>(Announced(atr[pos]));
    if (pos + 14 > length) return ResultCode::kBadAtr;
    ++passes;
    if (!td || !(atr[pos] & 0x80)) break;
  }
  // After a single pass the bytes a TD1 announces are not skipped.
  if (passes >= 2) pos += static_cast<uint32_t>(Announced(atr[pos]));
  *value = atr[pos + 2];
  return ResultCode::kOk;
}

ResultCode GetCardType(uint32_t card, int32_t* type) {
  if (!type) return ResultCode::kBadBuffer;
  std::array<uint8_t, kMaxAtrLength> atr{};
  uint32_t length = 0;
  if (const ResultCode code = ReadAtr(card, atr, &length); Failed(code)) return code;
  if (auto known = CardTypeOfAtr(std::span(atr.data(), length))) *type = *known;
  return ResultCode::kOk;
}

}  // namespace varkel::card
