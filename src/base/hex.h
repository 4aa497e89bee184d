// Hex text: two digits per byte, high nibble first, upper case on output and
// either case on input. Lengths travel beside the text; no terminator is
// written or looked for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result_codes.h"

namespace varkel {

// Writes exactly 2 * count characters into text. An absent bytes is
// kBadBuffer, even for a count of 0.
ResultCode BytesToHex(const uint8_t* bytes, uint32_t count, char* text);

// Reads exactly length characters; an odd length reads as if a '0' led the
// text. bytes receives (length + 1) / 2 bytes. Any character that is no hex
// digit, a zero byte included, is kBadHexDigit; the output then holds the
// pairs before it and is to be discarded.
ResultCode HexToBytes(const char* text, uint32_t length, uint8_t* bytes);

// The same for whole strings. ParseHex takes only an even count of digits:
// nullopt for anything else.
std::string ToHex(std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text);

}  // namespace varkel
