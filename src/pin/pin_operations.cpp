#include "pin/pin_operations.h"

#include <algorithm>

#include "card/atr.h"
#include "pin/pin_code.h"
#include "pin/pin_commands.h"

namespace varkel {

namespace {

constexpr size_t kMaxPinText = 16;

// The search covers at most 17 bytes and stops at the first zero. Sixteen characters give length
// 16 and pass; with seventeen no zero is found, the search ends at 17 and the text is refused.
bool ValidPinText(const char* text) {
  const size_t length = std::find(text, text + kMaxPinText + 1, '\0') - text;
  return length >= 1 && length <= kMaxPinText;
}

// The card type from the ATR; 0 when the ATR names none.
ResultCode CardType(uint32_t handle, int32_t& type) {
  type = 0;
  return card::GetCardType(handle, &type);
}

ResultCode Derive(const char* text, int32_t cardType, PinCode& code) {
  // The length depends on the card type alone, so two codes derived for one command have equal
  // lengths.
  code.length = PinCodeLength(cardType);
  return DerivePinCode(text, code.bytes->data(), static_cast<uint8_t>(code.length));
}

}  // namespace

ResultCode VerifyUserPinOnCard(uint32_t handle, const char* pin, uint32_t* triesLeft,
                               bool* cardSaysBlocked) {
  if (cardSaysBlocked) *cardSaysBlocked = false;
  if (!pin) return ResultCode::kBadBuffer;
  int32_t type;
  if (const ResultCode result = CardType(handle, type); Failed(result)) return result;
  PinCode code;
  if (const ResultCode result = Derive(pin, type, code); Failed(result)) return result;
  return VerifyPinCode(handle, kUserPinReference, code.bytes->data(), code.length, triesLeft,
                       cardSaysBlocked);
}

ResultCode ChangeUserPinOnCard(uint32_t handle, const char* oldPin, const char* newPin) {
  if (!oldPin || !newPin) return ResultCode::kBadBuffer;
  if (!ValidPinText(oldPin) || !ValidPinText(newPin)) return ResultCode::kInvalidParameter;
  int32_t type;
  if (const ResultCode result = CardType(handle, type); Failed(result)) return result;
  PinCode oldCode, newCode;
  if (const ResultCode result = Derive(oldPin, type, oldCode); Failed(result)) return result;
  if (const ResultCode result = Derive(newPin, type, newCode); Failed(result)) return result;
  return SendPinCommand(handle, ChangePinCommand(type, oldCode.View(), newCode.View()));
}

ResultCode UnLockUserPinOnCard(uint32_t handle, const char* soPin, const char* userPin,
                               uint32_t* tries, bool* soPinBlocked) {
  if (!soPin || !userPin || !tries || !soPinBlocked) return ResultCode::kBadBuffer;
  *soPinBlocked = false;
  if (!ValidPinText(soPin) || !ValidPinText(userPin)) return ResultCode::kPinLength;
  int32_t type;
  if (const ResultCode result = CardType(handle, type); Failed(result)) return result;
  PinCode soCode, userCode;
  if (const ResultCode result = Derive(soPin, type, soCode); Failed(result)) return result;
  if (const ResultCode result = Derive(userPin, type, userCode); Failed(result)) return result;

  const ResultCode verified = VerifyPinCode(handle, kSoPinReference, soCode.bytes->data(),
                                            soCode.length, tries, soPinBlocked);
  if (*soPinBlocked) *tries = 0;
  if (verified != ResultCode::kOk) return verified;

  PinKeyRecord record;
  UnlockRecord(type, userCode.View(), record);
  return WritePinKey(handle, &record);
}

}  // namespace varkel
