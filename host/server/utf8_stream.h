// Checks text as UTF-8 while it arrives in pieces (a message's frames, the
// reads of one frame): a sequence may be split anywhere, and the first byte
// that cannot be UTF-8 is seen at once, as RFC 6455 has a page's text
// checked (8.1).
#pragma once

#include <cstddef>

#include "platform/ascii_runs.h"
#include "platform/utf8_sequence.h"

namespace varkel::host::server {

class Utf8Stream {
 public:
  // Takes the next bytes; false once the text is not UTF-8 (and after).
  bool Take(const unsigned char* bytes, size_t size) {
    if (broken_) return false;
    for (size_t i = 0; i < size;) {
      if (more_ == 0) {
        i += codepage::AsciiPrefix(bytes + i, size - i);
        if (i == size) break;
        const codepage::Utf8Lead lead = codepage::LeadOf(bytes[i++]);
        if (lead.more == 0) return Break();
        more_ = lead.more;
        low_ = lead.low;
        high_ = lead.high;
        continue;
      }
      const unsigned byte = bytes[i++];
      if (byte < low_ || byte > high_) return Break();
      --more_;
      low_ = 0x80;
      high_ = 0xBF;
    }
    return true;
  }
  // Whether the text so far is UTF-8 and ends where a character does.
  bool Complete() const { return !broken_ && more_ == 0; }
  void Reset() { *this = Utf8Stream(); }

 private:
  bool Break() {
    broken_ = true;
    return false;
  }

  unsigned more_ = 0;  // continuation bytes still owed
  unsigned low_ = 0x80;
  unsigned high_ = 0xBF;
  bool broken_ = false;
};

}  // namespace varkel::host::server
