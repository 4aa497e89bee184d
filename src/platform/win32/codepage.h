// The Win32 half: the platform's own code pages and conversions, and our
// string forms over them.
#pragma once

#include <string>
#include <string_view>

#include "platform/com.h"

// Whether the page writes every ASCII character as that byte, alone: never
// inside a multi-byte sequence or after a shift code. Such a page's form of
// a text is its ASCII runs as they are and the form of each run between.
bool WritesAsciiAlone(UINT codePage);

// No terminator in the result; empty when the code page is unknown. Throw
// std::bad_alloc when memory runs out.
std::string ToAnsi(OleStringView wide, UINT codePage = CP_ACP);
OleString FromAnsi(std::string_view bytes, UINT codePage = CP_ACP);
