// The shape of a UTF-8 sequence by its lead byte (the Unicode standard's
// table of well-formed sequences): no overlong forms, no surrogates, nothing
// past U+10FFFF. Shared by the code page conversion and the host's check of
// a page's text.
#pragma once

namespace varkel::codepage {

struct Utf8Lead {
  unsigned more = 0;     // continuation bytes that follow; 0: the byte starts no character
  unsigned low = 0x80;   // the range of the first continuation byte
  unsigned high = 0xBF;  // (the others take 80..BF)
};

// For a byte from 0x80 on.
constexpr Utf8Lead LeadOf(unsigned lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  if (lead == 0xED) return {2, 0x80, 0x9F};  // no encoded surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
  if (lead == 0xF4) return {3, 0x80, 0x8F};
  return {};
}

}  // namespace varkel::codepage
