// The digest method of the control: SHA-1 of a page's text as hex text.
#pragma once

#include <string>

#include "platform/com.h"

namespace varkel {

// The 40 upper-case hex digits of the SHA-1 of the first lInDataLen bytes of
// the text's ANSI form, or "FALSE".
std::u16string OrvSHA1(BSTR bstrInData, LONG lInDataLen);

}  // namespace varkel
