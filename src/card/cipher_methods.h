// The cipher method: hex text in and out, two-key triple DES in ECB mode
// under the key stored on the card.
#pragma once

#include <string>

#include "platform/com.h"

namespace varkel {

// How long each call that passes the argument checks waits before its card
// work, in milliseconds.
constexpr DWORD kCryptWaitMs = 50;

// lAlgID 0 is the only algorithm; the low 8 bits of lCryptMode are the mode
// (0 encrypt, 1 decrypt); the first lInDataLen characters of bstrInData are
// the data (a multiple of 16 hex digits). hCard is not consulted: the
// module's session is used. lInDataLen upper-case hex digits, or "FALSE".
OleString OrvCrypt(LONG hCard, LONG lAlgID, LONG lCryptMode, BSTR bstrInData, LONG lInDataLen);

}  // namespace varkel
