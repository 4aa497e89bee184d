#include "platform/single_byte_text.h"

#include <algorithm>
#include <string_view>

#include "platform/codepage.h"

namespace varkel {

size_t CharacterCount(BSTR text) {
  return text ? CharacterCount(text, SysStringLen(text)) : 0;
}

size_t CharacterCount(const OLECHAR* text, size_t length) {
  // Texts may be many megabytes: whole blocks without a zero are passed over
  // with a test the compiler turns into vector code.
  constexpr size_t kBlock = 64;
  size_t i = 0;
  for (; i + kBlock <= length; i += kBlock) {
    unsigned zero = 0;
    for (size_t k = 0; k < kBlock; ++k) zero |= text[i + k] == 0;
    if (zero) break;
  }
  while (i < length && text[i] != 0) ++i;
  return i;
}

SingleByteText::SingleByteText(BSTR text) : absent_(text == nullptr) {
  if (!absent_) *bytes_ = ToAnsi(OleStringView(text, CharacterCount(text)), CP_ACP);
}

}  // namespace varkel
