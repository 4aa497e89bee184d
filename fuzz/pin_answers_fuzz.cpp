// The card's answers to the PIN commands: any ATR (it picks the card type
// and so the command forms), any status words and data, for a verify, a
// change or an unlock. What comes back must agree with what the card said:
// success only for 9000 to every command sent, tries as 63Cx reported them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "failing_allocations.h"
#include "pin/pin_operations.h"
#include "scripted_card.h"

namespace {

constexpr uint32_t kUnset = 0xFFFFFFFF;

using varkel::fuzz::Check;

// Every command of the operation was sent (count of them) and answered 9000.
bool AllAccepted(size_t count) {
  const std::span<const uint32_t> given = varkel::fuzz::StatusWordsGiven();
  if (given.size() != count) return false;
  for (const uint32_t sw : given) {
    if (sw != 0x9000) return false;
  }
  return true;
}

// The tries a 63Cx answer reported, or kUnset for any other answer.
uint32_t TriesReported(size_t index) {
  const std::span<const uint32_t> given = varkel::fuzz::StatusWordsGiven();
  if (index >= given.size() || (given[index] & 0xFFF0) != 0x63C0) return kUnset;
  return given[index] & 0xF;
}

}  // namespace

// First byte: the operation (verify, change, unlock). The rest: the card's
// script, the ATR read first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varkel;
  if (size < 1) return 0;
  varkel::fuzz::RunAndRunShortOfMemory(data, size, [&] {
    fuzz::UseScriptedCard({data + 1, size - 1});
    uint32_t tries = kUnset;
    switch (data[0] % 3) {
      case 0: {
        bool cardSaysBlocked = false;
        const ResultCode result = VerifyUserPinOnCard(0, "1234", &tries, &cardSaysBlocked);
        Check((result == ResultCode::kOk) == AllAccepted(1));
        Check(tries == TriesReported(0));
        if (result == ResultCode::kPinIncorrect) Check(tries >= 1 && tries <= 15);
        // Blocked when the card says so (63C0 or 6983), whatever a device
        // library's failure of the same number.
        const auto given = fuzz::StatusWordsGiven();
        Check(cardSaysBlocked == (!given.empty() && (given[0] == 0x63C0 || given[0] == 0x6983)));
        if (cardSaysBlocked) Check(result == ResultCode::kPinBlocked && (tries == 0 || tries == kUnset));
        break;
      }
      case 1: {
        const ResultCode result = ChangeUserPinOnCard(0, "1234", "5678");
        Check((result == ResultCode::kOk) == AllAccepted(1));
        break;
      }
      case 2: {
        // The SO PIN is blocked when the card says so (63C0 or 6983), and the
        // unlock then reports 0 tries, whatever the answer held.
        bool soPinBlocked = false;
        const ResultCode result = UnLockUserPinOnCard(0, "12345678", "1234", &tries, &soPinBlocked);
        const auto given = fuzz::StatusWordsGiven();
        Check(soPinBlocked == (!given.empty() && (given[0] == 0x63C0 || given[0] == 0x6983)));
        Check((result == ResultCode::kOk) == AllAccepted(2));
        if (soPinBlocked) Check(result == ResultCode::kPinBlocked && tries == 0);
        if (result == ResultCode::kPinIncorrect) Check(tries == TriesReported(0) && tries >= 1);
        if (result == ResultCode::kOk) Check(tries == kUnset);
        break;
      }
    }
  });
  return 0;
}
