// The result-code space shared by every operation below the method surface:
// kOk is success; our own codes below, status-word codes (0x8010006F + SW),
// and the device library's nonzero results passed on unchanged. A code may
// so hold any 32-bit value, not only a named one.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace varkel {

enum class ResultCode : uint32_t {
  kOk = 0,
  kInvalidParameter = 87,  // the value of Windows' ERROR_INVALID_PARAMETER
  // A call through an entry point the device library does not export (the
  // value of Windows' ERROR_PROC_NOT_FOUND).
  kProcNotFound = 127,
  kBadAtr = 0x80000011,
  kShortRead = 0x80100045,
  kDataLength = 0x80100049,
  kKeyLength = 0x8010004B,
  kCryptMode = 0x80100051,
  kBadHexDigit = 0x80100052,
  kFileId = 0x80100054,
  kCipherInput = 0x801000A8,
  kBadBuffer = 0x801000A9,
  kPinLength = 0x801000AF,
  kNoMemory = 0x801000BF,
  kPinIncorrect = 0x8800003D,
  kPinBlocked = 0x8800003E,
};

constexpr bool Failed(ResultCode code) {
  return code != ResultCode::kOk;
}

// A result of the device library's integer interface, taken as it is.
constexpr ResultCode FromLibrary(uint32_t result) {
  return static_cast<ResultCode>(result);
}

// The code of a status word an operation does not accept: a 32-bit sum, not
// an OR (0x6A82 gives 0x80106AF1).
constexpr ResultCode StatusWordCode(uint32_t statusWord) {
  return static_cast<ResultCode>(0x8010006Fu + statusWord);
}

// In hex, as the codes are read: 0x80106AF1.
std::ostream& operator<<(std::ostream& out, ResultCode code);

}  // namespace varkel
