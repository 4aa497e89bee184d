// Multi-byte code pages through iconv (glibc), with pooled descriptors.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varkel::codepage {

constexpr size_t kFailed = SIZE_MAX;

// iconv descriptors carry conversion state, so each is used by one thread at
// a time; idle ones are kept for the next conversion.
class IconvPool {
 public:
  IconvPool(std::string to, std::string from) : to_(std::move(to)), from_(std::move(from)) {}

  // An idle descriptor or a new one; (iconv_t)-1 when none can be opened.
  iconv_t Take();
  void Give(iconv_t cd);

 private:
  std::string to_;
  std::string from_;
  std::mutex mutex_;
  std::vector<iconv_t> idle_;
};

inline const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

// Wide to multi-byte: the size needed; writes only while it fits capacity.
// What the page lacks becomes defaultChar, one per UTF-16 unit. With
// asciiTransparent (ASCII bytes are themselves, no shift states), ASCII runs
// skip iconv.
size_t IconvEncode(IconvPool& pool, bool asciiTransparent, std::u16string_view in, char* out,
                   size_t capacity, char defaultChar, bool* usedDefault);
// Multi-byte to wide, likewise; a byte that is no character reads as '?'.
size_t IconvDecode(IconvPool& pool, std::string_view in, char16_t* out, size_t capacity);

}  // namespace varkel::codepage
