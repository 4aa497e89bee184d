/*
 * Runs the PIN operations as a fixed sequence: check the arguments, get the card type, derive a
 * code from each text for that type, then send the commands. The first step that fails ends the
 * operation and its result code goes back unchanged. Everything that can fail without presenting a
 * PIN comes before the first command that presents one.
 */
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

ResultCode VerifyUserPinOnCard(uint32_t handle, const char* pin, uint32_t* triesLeft) {
  if (!pin) return E_BAD_BUFFER;
  int32_t type;
  if (ResultCode result = CardType(handle, type); result != kOk) return result;
  PinCode code;
  if (ResultCode result = Derive(pin, type, code); result != kOk) return result;
  return VerifyPinCode(handle, kUserPinReference, code.bytes->data(), code.length, triesLeft);
}

ResultCode ChangeUserPinOnCard(uint32_t handle, const char* oldPin, const char* newPin) {
  if (!oldPin || !newPin) return E_BAD_BUFFER;
  if (!ValidPinText(oldPin) || !ValidPinText(newPin)) return ERROR_INVALID_PARAMETER;
  int32_t type;
  if (ResultCode result = CardType(handle, type); result != kOk) return result;
  PinCode oldCode, newCode;
  if (ResultCode result = Derive(oldPin, type, oldCode); result != kOk) return result;
  // Derived before anything is sent, so a new PIN that cannot be derived fails without the card
  // judging the old one.
  if (ResultCode result = Derive(newPin, type, newCode); result != kOk) return result;
  return SendPinCommand(handle, ChangePinCommand(type, oldCode.View(), newCode.View()));
}

ResultCode UnLockUserPinOnCard(uint32_t handle, const char* soPin, const char* userPin,
                               uint32_t* tries, bool* soPinBlocked) {
  if (!soPin || !userPin || !tries || !soPinBlocked) return E_BAD_BUFFER;
  *soPinBlocked = false;
  if (!ValidPinText(soPin) || !ValidPinText(userPin)) return E_PIN_LENGTH;
  int32_t type;
  if (ResultCode result = CardType(handle, type); result != kOk) return result;
  PinCode soCode, userCode;
  if (ResultCode result = Derive(soPin, type, soCode); result != kOk) return result;
  // Done ahead of the VERIFY below, so an unusable user PIN does not cost a try of the SO PIN.
  if (ResultCode result = Derive(userPin, type, userCode); result != kOk) return result;

  const ResultCode verified = VerifyPinCode(handle, kSoPinReference, soCode.bytes->data(),
                                            soCode.length, tries, soPinBlocked);
  if (*soPinBlocked) *tries = 0;
  if (verified != kOk) return verified;

  PinKeyRecord record;
  UnlockRecord(type, userCode.View(), record);
  return WritePinKey(handle, &record);
}

}  // namespace varkel
