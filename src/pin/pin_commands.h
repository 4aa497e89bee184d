// The card commands that carry PIN codes, as values, and the two that are
// sent on their own: VERIFY and the key write. Only the status word of an
// answer counts; its data is never read.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/result_codes.h"
#include "base/wiped.h"
#include "card/apdu.h"

namespace varkel {

// PIN references as the card knows them.
constexpr uint8_t kSoPinReference = 0xF1;
constexpr uint8_t kUserPinReference = 0xF2;

// A PIN code or key value is 1 to 16 bytes.
constexpr uint32_t kMaxPinCode = 16;

// A PIN code of the derivation, wiped when it goes.
struct PinCode {
  SecureBytes<kMaxPinCode> bytes;
  uint32_t length = 0;

  std::span<const uint8_t> View() const { return {bytes->data(), length}; }
};

// The key the key write installs; its value is wiped when the record goes.
struct PinKeyRecord {
  uint8_t keyId = 0;
  std::array<uint8_t, 5> attributes{};  // sent in this order
  SecureBytes<kMaxPinCode> value;
  uint32_t valueLength = 0;  // 1 to 16
};

// 00 20 00 P2 Lc code: VERIFY of a PIN code under reference P2.
card::CommandApdu VerifyCommand(uint8_t pinReference, std::span<const uint8_t> code);
// The user PIN change, old code before new, in the card type's form:
//   type 1:   80 24 00 F2 10 old(8) new(8)
//   any other: 80 5E 01 F2 0D old(6) FF new(6)
card::CommandApdu ChangePinCommand(int32_t cardType, std::span<const uint8_t> oldCode,
                                   std::span<const uint8_t> newCode);
// 80 D4 00 00 Lc keyId attributes(5) value: the key write.
card::CommandApdu WritePinKeyCommand(const PinKeyRecord& record);

// The record an unlock writes: key F2, attributes 9A (card type 1) or 8A,
// then 11 FF 0F 13, and the new user PIN code.
void UnlockRecord(int32_t cardType, std::span<const uint8_t> userCode, PinKeyRecord& record);

// Presents a PIN code (1 to 16 bytes, else kInvalidParameter with
// nothing sent). 63Cx writes x to *triesLeft and gives kPinBlocked for x = 0,
// kPinIncorrect otherwise; 6983 gives kPinBlocked alone; 9000 gives 0.
// *cardSaysBlocked (when given) tells those two blocked answers from a device
// library failure whose code is the same number.
ResultCode VerifyPinCode(uint32_t handle, uint8_t pinReference, const uint8_t* code,
                         uint32_t codeLength, uint32_t* triesLeft, bool* cardSaysBlocked = nullptr);

// Sends the key write of record (absent, or a value of other than 1 to 16
// bytes: kInvalidParameter with nothing sent).
ResultCode WritePinKey(uint32_t handle, const PinKeyRecord* record);

// One exchange of a PIN command judged without any special reading: the
// library's code, 0 for 9000, else the status word's code.
ResultCode SendPinCommand(uint32_t handle, const card::CommandApdu& command);

}  // namespace varkel
