// A new token image from what a user types: the PINs become PIN codes the
// way the control derives them, the name goes into file FF02 (2-byte length,
// then the name) and the key into file 0001.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/wiped.h"
#include "token/token_image.h"

namespace varkel::token {

constexpr int kUserTries = 3;
constexpr int kSoTries = 5;
constexpr size_t kMaxNameBytes = 255;  // what the control's name buffer holds
constexpr size_t kKeyBytes = 16;       // a two-key triple-DES key

struct TokenSpec {
  int cardType = 2;     // 1 to 4
  // PIN texts: single-byte, 1 to 16 bytes, wiped with the TokenSpec.
  Wiped<std::string> userPin;
  Wiped<std::string> soPin;
  std::string name;  // single-byte, as the control reads it back
  std::vector<uint8_t> key;
  std::optional<uint16_t> transferSize = 250;
  bool getResponse = false;
};

// nullopt with *error for settings no token can hold.
std::optional<TokenImage> MakeTokenImage(const TokenSpec& spec, std::string* error);

}  // namespace varkel::token
