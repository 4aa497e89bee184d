/*
 * Converts a BSTR to ANSI code page bytes up to its first null character, remembers whether it was
 * null, and wipes the bytes on destruction.
 */
#include "control/single_byte_text.h"

#include <openssl/crypto.h>

#include <string_view>

#include "platform/codepage.h"

namespace varkel {

size_t CharacterCount(BSTR text) {
  if (!text) return 0;
  // A BSTR can contain nulls: a, b, null, c, d has length 5 but counts as 2.
  return std::u16string_view(text, SysStringLen(text)).find(u'\0') == std::u16string_view::npos
             ? SysStringLen(text)
             : std::u16string_view(text, SysStringLen(text)).find(u'\0');
}

SingleByteText::SingleByteText(BSTR text) : absent_(text == nullptr) {
  if (!absent_) bytes_ = ToAnsi(std::u16string_view(text, CharacterCount(text)), CP_ACP);
}

SingleByteText::~SingleByteText() {
  // A plain memset just before the memory is freed could be optimised away; OPENSSL_cleanse is
  // not.
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

}  // namespace varkel
