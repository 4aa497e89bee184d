// Conversion by a page's tables, one UTF-16 unit at a time as the platform
// does: a surrogate pair is two units the page lacks.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/posix/code_page_data.h"

namespace varkel::codepage {

// Wide to bytes: the size needed; writes while it fits capacity (out may be
// null). A unit the page lacks (best fit already in the table) becomes
// defaultBytes (lead << 8 | trail for two) and sets *usedDefault.
size_t TableEncode(const PageTables& page, bool asciiTransparent, std::u16string_view in, char* out,
                   size_t capacity, uint16_t defaultBytes, bool* usedDefault);
// Bytes to wide, likewise: a lead byte and the byte after it are one
// character when the page has that pair, else the lead byte reads alone.
size_t TableDecode(const PageTables& page, bool asciiTransparent, std::string_view in,
                   char16_t* out, size_t capacity);

}  // namespace varkel::codepage
