// The PIN methods of the control. Each works on the module's card handle;
// the hCard arguments are accepted and never used. Result strings:
//   VerifyUserPin: "1" accepted, "-1" the card answered blocked (63C0 or
//                  6983), "0" any other failure,
//                  "FALSE" an absent PIN or no memory for it.
//   ChangeUserPin: "S_OK", or "FALSE" for every failure.
//   UnLockUserPin: "S_OK", "0" the SO PIN is blocked, "S_FALSE" any other
//                  failure.
#pragma once

#include <string>

#include "platform/com.h"

namespace varkel {

OleString VerifyUserPin(LONG hCard, BSTR bstrPin);
OleString ChangeUserPin(LONG hCard, BSTR bstrOldPin, BSTR bstrNewPin);
// An absent string counts as an empty one.
OleString UnLockUserPin(BSTR bstrSoPin, BSTR bstrUserPin);

}  // namespace varkel
