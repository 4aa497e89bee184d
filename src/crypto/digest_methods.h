// The digest method of the control: SHA-1 of a page's text as hex text.
#pragma once

#include <cstddef>
#include <string>

#include "platform/com.h"

namespace varkel {

// The 40 upper-case hex digits of the SHA-1 of the first lInDataLen bytes of
// the text's ANSI form, or "FALSE".
OleString OrvSHA1(BSTR bstrInData, LONG lInDataLen);

// OrvSHA1 converts and digests the text a piece at a time: this many
// characters and on to the next ASCII one, but no more than the limit.
constexpr size_t kDigestPieceCharacters = 8192;
constexpr size_t kDigestPieceLimit = 64 * kDigestPieceCharacters;

}  // namespace varkel
