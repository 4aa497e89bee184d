#include "card/read_binary.h"

#include <algorithm>
#include <array>
#include <span>

#include "card/atr.h"
#include "card/exchange.h"

namespace varkel::card {

namespace {

// From the transfer-size query, and the ATR for a card that answers it.
ResultCode ChooseChunkSize(uint32_t card, uint32_t* chunkSize) {
  std::array<uint8_t, 128> response{};
  CardAnswer answer;
  if (const ResultCode code = Exchange(card, CommandApdu::transferSizeQuery(), response, answer);
      Failed(code)) {
    return code;
  }
  *chunkSize = kDefaultChunkSize;
  // A 9000 answer of fewer than two bytes tells no size.
  if (!answer.Ok() || answer.length < 2) return ResultCode::kOk;

  uint32_t historical = 0;
  if (const ResultCode code = GetAtrHistoricalByte(card, &historical); Failed(code)) return code;
  if (historical > 0x40) {
    *chunkSize = kLargeCardChunkSize;
    return ResultCode::kOk;
  }
  // The card's size counts the five header bytes. A size of five or less
  // leaves no room for data; more than one READ BINARY can return is cut.
  const uint32_t transferSize = response[0] * 256u + response[1];
  if (transferSize > 5) *chunkSize = std::min(transferSize - 5, kMaxChunkSize);
  return ResultCode::kOk;
}

// One READ BINARY of `size` bytes at `position`, with GET RESPONSE after a
// 61xx answer. *delivered: the bytes the card sent in response.
ResultCode ReadChunk(uint32_t card, uint32_t position, uint32_t size, std::span<uint8_t> response,
                     uint32_t* delivered) {
  CardAnswer answer;
  const auto read =
      CommandApdu::readBinary(static_cast<uint16_t>(position), static_cast<uint8_t>(size));
  if (const ResultCode code = Exchange(card, read, response, answer); Failed(code)) return code;
  if (answer.MoreData()) {
    // Answered once; a second 61xx is not followed (no 6Cxx retry either).
    std::ranges::fill(response, 0);
    const auto more = CommandApdu::getResponse(answer.Sw2());
    if (const ResultCode code = Exchange(card, more, response, answer); Failed(code)) return code;
  }
  if (!answer.Ok()) return StatusWordCode(answer.statusWord);
  *delivered = answer.length;
  return ResultCode::kOk;
}

}  // namespace

ResultCode ReadBinary(uint32_t card, uint32_t offset, uint8_t* buffer, uint32_t length,
                      uint32_t* count) {
  if (!buffer || !count) return ResultCode::kBadBuffer;
  // Nothing to read, nothing to ask the card.
  if (length == 0) {
    *count = 0;
    return ResultCode::kOk;
  }
  uint32_t chunkSize = 0;
  if (const ResultCode code = ChooseChunkSize(card, &chunkSize); Failed(code)) return code;

  std::array<uint8_t, kMaxChunkSize> area{};
  const std::span<uint8_t> response(area.data(), chunkSize);
  const uint32_t chunks = length / chunkSize + (length % chunkSize ? 1 : 0);
  *count = 0;
  for (uint32_t i = 0; i < chunks; ++i) {
    const bool last = i + 1 == chunks;
    const uint32_t size = last && length % chunkSize ? length % chunkSize : chunkSize;
    // Clearing keeps an earlier chunk's bytes out of reach of a library that
    // reports more than it wrote.
    if (last) {
      std::ranges::fill(response, 0);
    } else {
      std::fill_n(response.begin(), std::min<size_t>(4, response.size()), 0);
    }
    uint32_t delivered = 0;
    if (const ResultCode code = ReadChunk(card, offset + i * chunkSize, size, response, &delivered);
        Failed(code)) {
      return code;
    }
    // Only bytes the card sent are file data.
    const uint32_t taken = std::min(delivered, size);
    std::copy_n(response.begin(), taken, buffer + i * chunkSize);
    *count += taken;
    if (taken < size) break;
  }
  return ResultCode::kOk;
}

ResultCode ReadBinaryChecked(uint32_t card, uint32_t offset, uint8_t* buffer, uint32_t length,
                             uint32_t* count) {
  if (!buffer || !count) return ResultCode::kBadBuffer;
  if (const ResultCode code = ReadBinary(card, offset, buffer, length, count); Failed(code)) {
    return code;
  }
  return *count < length ? ResultCode::kBadBuffer : ResultCode::kOk;
}

}  // namespace varkel::card
