// The token image: everything a simulated key keeps, as one JSON file.
//
//   {
//     "atr": "3B6F00000120101112131415161718191A1B1C",
//     "transferSize": 250,            (0 to 65535; null or absent: no such query)
//     "getResponse": false,           (optional; true: data comes by GET RESPONSE)
//     "files": { "FF02": "0005416C696365", "0001": "0011...EEFF" },
//     "pins": { "F2": { "code": "815200363155", "tries": 3, "maxTries": 3 } }
//   }
//
// Hex in either case; identifiers are 4 (files) or 2 (PIN references) hex
// digits. Unknown fields are refused, so a misspelt one is not silently lost.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varkel::token {

// READ BINARY addresses a file with 15 bits.
constexpr size_t kMaxFileBytes = 0x7FFF;
constexpr size_t kMaxAtrBytes = 33;
constexpr size_t kMaxPinCodeBytes = 16;
// Tries left travel in the low nibble of 63Cx.
constexpr int kMaxTries = 15;
constexpr size_t kMaxImageBytes = 1 << 20;

struct PinState {
  std::vector<uint8_t> code;
  int tries = 0;
  int maxTries = 0;

  bool operator==(const PinState&) const = default;
};

struct TokenImage {
  std::vector<uint8_t> atr;
  std::optional<uint16_t> transferSize;
  bool getResponse = false;
  std::map<uint16_t, std::vector<uint8_t>> files;
  std::map<uint8_t, PinState> pins;

  bool operator==(const TokenImage&) const = default;
};

// Checks every field; on any fault nullopt with *error naming the field.
std::optional<TokenImage> ParseTokenImage(std::string_view text, std::string* error);
std::string SerializeTokenImage(const TokenImage& image);

std::optional<TokenImage> LoadTokenImage(const std::filesystem::path& path, std::string* error);
// Refuses an image whose text would be larger than a load accepts.
bool SaveTokenImage(const std::filesystem::path& path, const TokenImage& image, std::string* error);

}  // namespace varkel::token
