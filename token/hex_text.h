// Hex text of the token files: either case in, upper case out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varkel::token {

// nullopt for an odd count of digits or a character that is not a hex digit.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text);
std::string ToHex(std::span<const uint8_t> bytes);

}  // namespace varkel::token
