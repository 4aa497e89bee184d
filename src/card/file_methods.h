// The methods that read data stored on the key, on the module's session.
#pragma once

#include <string>

#include "platform/com.h"

namespace varkel::card {

// The name in file FF02, in the calling thread's ANSI code page, or "FALSE".
OleString GetUserName(LONG hCard);
// The first 16 bytes of file 0001 as 32 upper-case hex digits, or "FALSE".
OleString ReadFileEx();

}  // namespace varkel::card
