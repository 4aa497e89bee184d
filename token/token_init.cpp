#include "token/token_init.h"

#include "pin/pin_code.h"
#include "token/card_type.h"

namespace varkel::token {

namespace {

bool DeriveInto(const std::string& pin, int cardType, const char* what, PinState* state,
                std::string* error) {
  if (pin.empty() || pin.size() > kMaxPinCodeBytes) {
    *error = std::string("the ") + what + " must be 1 to 16 bytes long";
    return false;
  }
  state->code.resize(PinCodeLength(cardType));
  if (DerivePinCode(pin.c_str(), state->code.data(), static_cast<uint8_t>(state->code.size())) !=
      ResultCode::kOk) {
    *error = std::string("cannot derive the code of the ") + what;
    return false;
  }
  return true;
}

}  // namespace

std::optional<TokenImage> MakeTokenImage(const TokenSpec& spec, std::string* error) {
  if (spec.cardType < 1 || spec.cardType > 4) {
    *error = "the card type must be 1 to 4";
    return std::nullopt;
  }
  if (spec.name.size() > kMaxNameBytes) {
    *error = "the name must be at most 255 bytes long";
    return std::nullopt;
  }
  if (spec.key.size() != kKeyBytes) {
    *error = "the key must be 16 bytes (32 hex digits)";
    return std::nullopt;
  }
  TokenImage image;
  image.atr = AtrOfCardType(spec.cardType);
  image.transferSize = spec.transferSize;
  image.getResponse = spec.getResponse;

  std::vector<uint8_t> nameFile = {static_cast<uint8_t>(spec.name.size() >> 8),
                                   static_cast<uint8_t>(spec.name.size())};
  nameFile.insert(nameFile.end(), spec.name.begin(), spec.name.end());
  image.files[0xFF02] = std::move(nameFile);
  image.files[0x0001] = spec.key;

  PinState user{{}, kUserTries, kUserTries};
  PinState so{{}, kSoTries, kSoTries};
  if (!DeriveInto(*spec.userPin, spec.cardType, "user PIN", &user, error) ||
      !DeriveInto(*spec.soPin, spec.cardType, "SO PIN", &so, error)) {
    return std::nullopt;
  }
  image.pins[0xF2] = std::move(user);
  image.pins[0xF1] = std::move(so);
  return image;
}

}  // namespace varkel::token
