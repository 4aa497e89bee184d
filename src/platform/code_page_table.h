// The code pages we convert, made on first use: a table both ways for the
// single-byte ones, pooled iconv descriptors for the multi-byte ones.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/com.h"
#include "platform/iconv_codec.h"

namespace varkel::codepage {

enum class Kind { kUtf8, kSingleByte, kMultiByte };

struct CodePage {
  Kind kind = Kind::kUtf8;
  // Single-byte pages.
  std::array<char16_t, 256> toWide{};
  std::vector<int16_t> fromWide;  // by UTF-16 unit; -1 where the page lacks it
  // Multi-byte pages. ASCII-transparent ones (every byte below 0x80 is that
  // character, and no shift states) take the ASCII fast path.
  bool asciiTransparent = false;
  std::unique_ptr<IconvPool> toWidePool;
  std::unique_ptr<IconvPool> fromWidePool;
};

// The page by its number (CP_UTF8 included, not CP_ACP or CP_THREAD_ACP);
// null when this system cannot convert it. Thread-safe; a page lives as long
// as the process.
const CodePage* FindCodePage(UINT id);

// Single-byte pages: one byte per UTF-16 unit, both ways, so out holds
// in.size() of them. A surrogate pair is two units the page lacks, so it
// becomes two default characters, as the Windows tables do.
void SingleByteEncode(const CodePage& page, std::u16string_view in, char* out, char defaultChar,
                      bool* usedDefault);
bool SingleByteLacksAny(const CodePage& page, std::u16string_view in);
void SingleByteDecode(const CodePage& page, std::string_view in, char16_t* out);

}  // namespace varkel::codepage
