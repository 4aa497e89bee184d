#include "platform/posix/utf8_codec.h"

#include "platform/ascii_runs.h"
#include "platform/utf8_sequence.h"

namespace varkel::codepage {

namespace {

bool IsHigh(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

size_t Utf8Encode(std::u16string_view in, char* out) {
  const size_t n = in.size();
  size_t size = 0;
  auto put = [&](unsigned value) {
    if (out) out[size] = static_cast<char>(value);
    ++size;
  };
  for (size_t i = 0; i < n;) {
    const size_t run =
        out ? NarrowAscii(in.data() + i, n - i, out + size) : AsciiPrefix(in.data() + i, n - i);
    i += run;
    size += run;
    if (i == n) break;
    unsigned c = in[i++];
    if (c < 0x800) {
      put(0xC0 | (c >> 6));
      put(0x80 | (c & 0x3F));
      continue;
    }
    if (IsHigh(static_cast<char16_t>(c)) && i < n && IsLow(in[i])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i++] - 0xDC00);
      put(0xF0 | (c >> 18));
      put(0x80 | ((c >> 12) & 0x3F));
    } else {
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
      put(0xE0 | (c >> 12));
    }
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
  return size;
}

size_t Utf8Decode(std::string_view text, char16_t* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t size = 0;
  auto put = [&](unsigned unit) {
    if (out) out[size] = static_cast<char16_t>(unit);
    ++size;
  };
  for (size_t i = 0; i < n;) {
    const size_t run = out ? WidenAscii(in + i, n - i, out + size) : AsciiPrefix(in + i, n - i);
    i += run;
    size += run;
    if (i == n) break;
    const unsigned lead = in[i++];
    const Utf8Lead shape = LeadOf(lead);
    const size_t more = shape.more;
    unsigned low = shape.low, high = shape.high;  // range of the first continuation byte
    if (more == 0) {
      put(0xFFFD);
      continue;
    }
    unsigned c = lead & (0x3F >> more);
    bool complete = true;
    for (size_t k = 0; k < more; ++k, low = 0x80, high = 0xBF) {
      if (i == n || in[i] < low || in[i] > high) {
        complete = false;
        break;
      }
      c = (c << 6) | (in[i++] & 0x3F);
    }
    if (!complete) {
      put(0xFFFD);
    } else if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return size;
}

}  // namespace varkel::codepage
