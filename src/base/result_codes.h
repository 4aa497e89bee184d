// The result-code space shared by every operation below the method surface:
// 0 is success; our own codes below, status-word codes (0x8010006F + SW), and
// the device library's nonzero results passed on unchanged.
#pragma once

#include <cstdint>

namespace varkel {

using ResultCode = uint32_t;

constexpr ResultCode kOk = 0;
// Windows headers define these two as macros of the same values.
#ifndef ERROR_INVALID_PARAMETER
constexpr ResultCode ERROR_INVALID_PARAMETER = 87;
#endif
// A call through an entry point the device library does not export.
#ifndef ERROR_PROC_NOT_FOUND
constexpr ResultCode ERROR_PROC_NOT_FOUND = 127;
#endif
constexpr ResultCode E_BAD_ATR = 0x80000011;
constexpr ResultCode E_SHORT_READ = 0x80100045;
constexpr ResultCode E_DATA_LENGTH = 0x80100049;
constexpr ResultCode E_KEY_LENGTH = 0x8010004B;
constexpr ResultCode E_CRYPT_MODE = 0x80100051;
constexpr ResultCode E_BAD_HEX_DIGIT = 0x80100052;
constexpr ResultCode E_FILE_ID = 0x80100054;
constexpr ResultCode E_CIPHER_INPUT = 0x801000A8;
constexpr ResultCode E_BAD_BUFFER = 0x801000A9;
constexpr ResultCode E_PIN_LENGTH = 0x801000AF;
constexpr ResultCode E_NO_MEMORY = 0x801000BF;
constexpr ResultCode E_PIN_INCORRECT = 0x8800003D;
constexpr ResultCode E_PIN_BLOCKED = 0x8800003E;

// The code of a status word an operation does not accept: a 32-bit sum, not
// an OR (0x6A82 gives 0x80106AF1).
constexpr ResultCode StatusWordCode(uint32_t statusWord) {
  return 0x8010006Fu + statusWord;
}

}  // namespace varkel
