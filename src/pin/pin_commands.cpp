#include "pin/pin_commands.h"

#include <algorithm>
#include <optional>

#include "card/exchange.h"

namespace varkel {

namespace {

// Every PIN command is answered into an area of this size.
constexpr size_t kAnswerArea = 512;

bool ValidCodeLength(uint32_t length) {
  return length >= 1 && length <= kMaxPinCode;
}

std::span<const uint8_t> AtMostMax(std::span<const uint8_t> code) {
  return code.first(std::min<size_t>(code.size(), kMaxPinCode));
}

// The response area ends with this call, so callers may use only the status word of answer, not
// data that lies in the area.
ResultCode ExchangePinCommand(uint32_t handle, const card::CommandApdu& command,
                              card::CardAnswer& answer) {
  std::array<uint8_t, kAnswerArea> response{};
  return card::Exchange(handle, command, response, answer);
}

}  // namespace

card::CommandApdu VerifyCommand(uint8_t pinReference, std::span<const uint8_t> code) {
  return card::CommandApdu::withData(0x00, 0x20, 0x00, pinReference, code);
}

card::CommandApdu ChangePinCommand(int32_t cardType, std::span<const uint8_t> oldCode,
                                   std::span<const uint8_t> newCode) {
  // Command data being put together; it holds PIN codes.
  SecureBytes<2 * kMaxPinCode + 1> data;
  // Two codes cut to 16 bytes and the separator need at most 33 bytes, exactly the size of data.
  auto end = std::ranges::copy(AtMostMax(oldCode), data->begin()).out;
  if (cardType == 1) {
    end = std::ranges::copy(AtMostMax(newCode), end).out;
    return card::CommandApdu::withData(0x80, 0x24, 0x00, kUserPinReference, {data->begin(), end});
  }
  *end++ = 0xFF;  // this form separates the two codes
  // The 0xFF cannot be mistaken for part of a derived code, whose half-bytes are all 0 to 9. With
  // 6-byte codes the data is 6 + 1 + 6 = 13 bytes.
  end = std::ranges::copy(AtMostMax(newCode), end).out;
  return card::CommandApdu::withData(0x80, 0x5E, 0x01, kUserPinReference, {data->begin(), end});
}

card::CommandApdu WritePinKeyCommand(const PinKeyRecord& record) {
  SecureBytes<6 + kMaxPinCode> data;
  (*data)[0] = record.keyId;
  std::ranges::copy(record.attributes, data->begin() + 1);
  // Cut here as well, because this builder can be called without the check in WritePinKey. An
  // 8-byte value gives 14 bytes of data.
  const uint32_t length = std::min(record.valueLength, kMaxPinCode);
  std::copy_n(record.value->begin(), length, data->begin() + 6);
  return card::CommandApdu::withData(0x80, 0xD4, 0x00, 0x00, {data->data(), 6 + length});
}

// Value bytes past valueLength keep their old content but are not sent. An empty userCode gives
// length 0, which WritePinKey refuses.
void UnlockRecord(int32_t cardType, std::span<const uint8_t> userCode, PinKeyRecord& record) {
  record.keyId = kUserPinReference;
  record.attributes = {static_cast<uint8_t>(cardType == 1 ? 0x9A : 0x8A), 0x11, 0xFF, 0x0F, 0x13};
  record.valueLength = static_cast<uint32_t>(std::min<size_t>(userCode.size(), kMaxPinCode));
  std::copy_n(userCode.begin(), record.valueLength, record.value->begin());
}

ResultCode SendPinCommand(uint32_t handle, const card::CommandApdu& command) {
  card::CardAnswer answer;
  const ResultCode result = ExchangePinCommand(handle, command, answer);
  if (result != ResultCode::kOk) return result;
  return answer.Ok() ? ResultCode::kOk : StatusWordCode(answer.statusWord);
}

ResultCode VerifyPinCode(uint32_t handle, uint8_t pinReference, const uint8_t* code,
                         uint32_t codeLength, uint32_t* triesLeft, bool* cardSaysBlocked) {
  if (cardSaysBlocked) *cardSaysBlocked = false;
  if (!code || !ValidCodeLength(codeLength)) return ResultCode::kInvalidParameter;
  card::CardAnswer answer;
  const ResultCode result =
      ExchangePinCommand(handle, VerifyCommand(pinReference, {code, codeLength}), answer);
  if (result != ResultCode::kOk) return result;

  if (const std::optional<uint32_t> tries = answer.TriesLeft()) {
    if (triesLeft) *triesLeft = *tries;
    if (*tries != 0) return ResultCode::kPinIncorrect;
    if (cardSaysBlocked) *cardSaysBlocked = true;
    return ResultCode::kPinBlocked;
  }
  if (card::sw::kPinBlocked.Matches(answer.statusWord)) {
    if (cardSaysBlocked) *cardSaysBlocked = true;
    return ResultCode::kPinBlocked;
  }
  if (answer.Ok()) return ResultCode::kOk;
  return StatusWordCode(answer.statusWord);
}

ResultCode WritePinKey(uint32_t handle, const PinKeyRecord* record) {
  if (!record || !ValidCodeLength(record->valueLength)) return ResultCode::kInvalidParameter;
  return SendPinCommand(handle, WritePinKeyCommand(*record));
}

}  // namespace varkel
