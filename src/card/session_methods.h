// The session methods: find the reader holding a key, open and close the
// module's card session, tell whether a key is present.
#pragma once

#include <string>

#include "card/session_ledger.h"
#include "platform/com.h"

namespace varkel::card {

// Connects to the first reader holding a key; the new handle replaces the
// old one in g_hCard (no disconnect), and is `owner`'s (session_ledger.h).
// The handle text, or "FALSE".
OleString OpenDevice(LONG lDevNo, SessionOwner owner);
// Disconnects g_hCard, which keeps its value. Always the empty string.
OleString CloseDevice(LONG hCard);
// "1" when a reader holds a key, "0" when none does, "FALSE" on failure.
OleString GetDevState(BSTR pdwState);

// lower-case hexadecimal, no prefix, no leading zeros ("%0x").
OleString HandleText(uint32_t handle);

}  // namespace varkel::card
