// The single-byte form of a string argument: the text up to its first zero
// character in the system's ANSI code page. It may hold a PIN, so it is wiped
// when it goes.
#pragma once

#include <cstddef>
#include <string>

#include "base/wiped.h"
#include "platform/com.h"

namespace varkel {

// Characters of a string argument up to its first zero; 0 for an absent one.
size_t CharacterCount(BSTR text);
// Characters of text[0, length) before its first zero.
size_t CharacterCount(const OLECHAR* text, size_t length);

class SingleByteText {
 public:
  // Absent for an absent (null) string. Throws std::bad_alloc when memory runs out.
  explicit SingleByteText(BSTR text);

  bool Absent() const { return absent_; }
  // Zero-terminated; null when absent.
  const char* CStr() const { return absent_ ? nullptr : bytes_->c_str(); }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(CStr()); }
  // Bytes before the terminator.
  size_t Size() const { return bytes_->size(); }

 private:
  Wiped<std::string> bytes_;
  bool absent_;
};

}  // namespace varkel
