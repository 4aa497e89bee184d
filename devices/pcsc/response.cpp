/*
 * Checks sizes before writing, so a failed copy leaves the caller's area untouched. The split
 * hands the data part to the plain copy and sets the status word only after that succeeds.
 */
#include "response.h"

#include <cstring>

namespace varkel::pcsc {

LONG CopyOut(std::span<const uint8_t> bytes, uint8_t* area, uint32_t* length) {
  if (bytes.size() > *length) {
    *length = static_cast<uint32_t>(bytes.size());
    return SCARD_E_INSUFFICIENT_BUFFER;
  }
  if (!bytes.empty()) std::memcpy(area, bytes.data(), bytes.size());
  *length = static_cast<uint32_t>(bytes.size());
  return SCARD_S_SUCCESS;
}

LONG SplitResponse(std::span<const uint8_t> answer, uint8_t* area, uint32_t* length,
                   uint32_t* statusWord) {
  if (answer.size() < 2) return SCARD_F_COMM_ERROR;
  // For 01 02 90 00 this is 2: two bytes are copied and the status word is 0x9000.
  const size_t dataLength = answer.size() - 2;
  LONG result = CopyOut(answer.first(dataLength), area, length);
  if (result != SCARD_S_SUCCESS) return result;
  *statusWord = static_cast<uint32_t>(answer[dataLength]) << 8 | answer[dataLength + 1];
  return SCARD_S_SUCCESS;
}

}  // namespace varkel::pcsc
