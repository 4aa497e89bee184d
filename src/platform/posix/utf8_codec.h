// UTF-8 to and from UTF-16 as Windows converts CP_UTF8: a lone surrogate
// becomes U+FFFD; an ill-formed byte sequence gives one U+FFFD per maximal
// ill-formed part. Ours, not iconv's: it is on every page's path, and these
// replacement rules are easier to hold to by hand.
#pragma once

#include <cstddef>
#include <string_view>

namespace varkel::codepage {

// Bytes for in; writes them when out is not null (it must have room).
size_t Utf8Encode(std::u16string_view in, char* out);
// Units for in, never more than in has bytes; writes them when out is not null.
size_t Utf8Decode(std::string_view in, char16_t* out);

}  // namespace varkel::codepage
