#include "platform/posix/table_codec.h"

#include "platform/ascii_runs.h"

namespace varkel::codepage {

size_t TableEncode(const PageTables& page, bool asciiTransparent, std::u16string_view in, char* out,
                   size_t capacity, uint16_t defaultBytes, bool* usedDefault) {
  const size_t n = in.size();
  if (!out) capacity = 0;
  size_t size = 0;
  for (size_t i = 0; i < n;) {
    if (asciiTransparent && size <= capacity && capacity - size >= n - i) {
      const size_t run = NarrowAscii(in.data() + i, n - i, out + size);
      i += run;
      size += run;
      if (i == n) break;
    }
    uint16_t value = page.fromWide[in[i++]];
    if (value == kMissing) {
      value = defaultBytes;
      if (usedDefault) *usedDefault = true;
    }
    if (value > 0xFF) {
      if (size + 2 <= capacity) {
        out[size] = static_cast<char>(value >> 8);
        out[size + 1] = static_cast<char>(value);
      } else {
        capacity = 0;  // whatever follows is only counted
      }
      size += 2;
    } else {
      if (size < capacity) {
        out[size] = static_cast<char>(value);
      } else {
        capacity = 0;
      }
      ++size;
    }
  }
  return size;
}

size_t TableDecode(const PageTables& page, bool asciiTransparent, std::string_view in,
                   char16_t* out, size_t capacity) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  if (!out) capacity = 0;
  size_t size = 0;
  for (size_t i = 0; i < n;) {
    if (asciiTransparent && size <= capacity && capacity - size >= n - i) {
      const size_t run = WidenAscii(bytes + i, n - i, out + size);
      i += run;
      size += run;
      if (i == n) break;
    }
    const unsigned byte = bytes[i++];
    char16_t unit = page.toWide[byte];
    if (const unsigned row = page.pairRow[byte]; row && i < n) {
      const char16_t pair = page.pairs[row - 1][bytes[i]];
      if (pair != kNotPair) {
        unit = pair;
        ++i;
      }
    }
    if (size < capacity) {
      out[size] = unit;
    } else {
      capacity = 0;
    }
    ++size;
  }
  return size;
}

}  // namespace varkel::codepage
