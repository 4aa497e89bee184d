// The code pages we convert, made on first use: the platform's own tables for
// those it converts by table, UTF-8 by hand, and iconv (glibc) for the few
// others it knows (54936, GB18030, and pages the platform lacks).
#pragma once

#include <memory>

#include "platform/com.h"
#include "platform/posix/code_page_data.h"
#include "platform/posix/iconv_codec.h"

namespace varkel::codepage {

enum class Kind { kUtf8, kTable, kIconv };

struct CodePage {
  Kind kind = Kind::kUtf8;
  PageTables tables;
  // Every byte below 0x80 is that character and starts no sequence (and, for
  // iconv, no shift states): ASCII runs take the fast path.
  bool asciiTransparent = false;
  std::unique_ptr<IconvPool> toWidePool;
  std::unique_ptr<IconvPool> fromWidePool;
};

// The page by its number (CP_UTF8 included, not CP_ACP or CP_THREAD_ACP);
// null when this system cannot convert it. Thread-safe; a page lives as long
// as the process.
const CodePage* FindCodePage(UINT id);

}  // namespace varkel::codepage
