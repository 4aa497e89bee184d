// Verifying, changing and unlocking the user PIN on the card of a session.
// PIN texts are zero-ended in the system's ANSI code page.
#pragma once

#include <cstdint>

#include "base/result_codes.h"

namespace varkel {

// The ATR read, then VERIFY of the user PIN code. An empty or overlong text
// is found only by the derivation, after the ATR read. *triesLeft is written
// only when the card answers 63Cx. *cardSaysBlocked: the card answered that
// the PIN is blocked (a device library failure of the same number, at any
// step, is not that answer).
ResultCode VerifyUserPinOnCard(uint32_t handle, const char* pin, uint32_t* triesLeft,
                               bool* cardSaysBlocked);

// Texts of other than 1 to 16 bytes are kInvalidParameter before any
// exchange; then the ATR read and the change command, which carries both
// codes (no VERIFY first: the card judges the old code in the command).
ResultCode ChangeUserPinOnCard(uint32_t handle, const char* oldPin, const char* newPin);

// Texts of other than 1 to 16 bytes are kPinLength before any exchange;
// then the ATR read, VERIFY of the SO PIN code and, only after 9000, the key
// write of the new user PIN code. An SO PIN the card answers is blocked sets
// *soPinBlocked and *tries to 0 (a device library failure of the same number,
// at any step, does not); a wrong one with tries left writes them to *tries.
ResultCode UnLockUserPinOnCard(uint32_t handle, const char* soPin, const char* userPin,
                               uint32_t* tries, bool* soPinBlocked);

}  // namespace varkel
