#include "pin/pin_methods.h"

#include <new>

#include "card/card_handle.h"
#include "pin/pin_operations.h"
#include "platform/single_byte_text.h"

namespace varkel {

namespace {

constexpr size_t kMaxPinCharacters = 16;

bool ValidCharacterCount(BSTR text) {
  const size_t count = CharacterCount(text);
  return count >= 1 && count <= kMaxPinCharacters;
}

// An absent string counts as an empty one.
const char* TextOrEmpty(const SingleByteText& text) {
  return text.Absent() ? "" : text.CStr();
}

}  // namespace

OleString VerifyUserPin(LONG /*hCard*/, BSTR bstrPin) {
  if (!bstrPin) return OLESTR("FALSE");
  ResultCode result;
  bool cardSaysBlocked = false;
  try {
    const SingleByteText pin(bstrPin);
    uint32_t triesLeft = 0;
    result = VerifyUserPinOnCard(g_hCard, pin.CStr(), &triesLeft, &cardSaysBlocked);
  } catch (const std::bad_alloc&) {
    return OLESTR("FALSE");
  }
  if (result == ResultCode::kOk) return OLESTR("1");
  // Only the card's own answer that the PIN is blocked.
  return cardSaysBlocked ? OLESTR("-1") : OLESTR("0");
}

OleString ChangeUserPin(LONG /*hCard*/, BSTR bstrOldPin, BSTR bstrNewPin) {
  if (!ValidCharacterCount(bstrOldPin) || !ValidCharacterCount(bstrNewPin)) return OLESTR("FALSE");
  ResultCode result;
  try {
    const SingleByteText oldPin(bstrOldPin);
    const SingleByteText newPin(bstrNewPin);
    result = ChangeUserPinOnCard(g_hCard, oldPin.CStr(), newPin.CStr());
  } catch (const std::bad_alloc&) {
    return OLESTR("FALSE");
  }
  return result == ResultCode::kOk ? OLESTR("S_OK") : OLESTR("FALSE");
}

OleString UnLockUserPin(BSTR bstrSoPin, BSTR bstrUserPin) {
  uint32_t tries = 15;
  bool soPinBlocked = false;
  ResultCode result;
  try {
    const SingleByteText soPin(bstrSoPin);
    const SingleByteText userPin(bstrUserPin);
    result = UnLockUserPinOnCard(g_hCard, TextOrEmpty(soPin), TextOrEmpty(userPin), &tries,
                                 &soPinBlocked);
  } catch (...) {
    // No memory for a text, or anything the unlock raised.
    return OLESTR("S_FALSE");
  }
  // Only the card's own answer that the SO PIN is blocked.
  if (soPinBlocked) return OLESTR("0");
  return result == ResultCode::kOk ? OLESTR("S_OK") : OLESTR("S_FALSE");
}

}  // namespace varkel
