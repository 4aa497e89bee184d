// The card's answers to the PIN commands: any ATR (it picks the card type
// and so the command forms), any status words and data, for a verify, a
// change or an unlock. What comes back must agree with the tries the card
// reported.
#include <cstddef>
#include <cstdint>

#include "pin/pin_operations.h"
#include "scripted_card.h"

namespace {

constexpr uint32_t kUnset = 0xFFFFFFFF;

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

// First byte: the operation (verify, change, unlock). The rest: the card's
// script, the ATR read first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varkel;
  if (size < 1) return 0;
  fuzz::UseScriptedCard({data + 1, size - 1});
  uint32_t tries = kUnset;
  switch (data[0] % 3) {
    case 0: {
      const ResultCode result = VerifyUserPinOnCard(0, "1234", &tries);
      // A wrong code tells how many tries are left (1 to 15); blocked is 0
      // or, for 6983, nothing at all.
      if (result == E_PIN_INCORRECT) Check(tries >= 1 && tries <= 15);
      if (result == E_PIN_BLOCKED) Check(tries == 0 || tries == kUnset);
      if (result == kOk) Check(tries == kUnset);
      break;
    }
    case 1:
      (void)ChangeUserPinOnCard(0, "1234", "5678");
      break;
    case 2: {
      bool soPinBlocked = false;
      const ResultCode result = UnLockUserPinOnCard(0, "12345678", "1234", &tries, &soPinBlocked);
      if (soPinBlocked) Check(result == E_PIN_BLOCKED && tries == 0);
      if (result == E_PIN_INCORRECT) Check(tries >= 1 && tries <= 15);
      break;
    }
  }
  return 0;
}
