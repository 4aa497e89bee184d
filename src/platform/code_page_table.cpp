#include "platform/code_page_table.h"

#include <bit>
#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/ascii_runs.h"
#include "platform/codepage.h"

namespace varkel::codepage {

namespace {

constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

std::string IconvName(UINT id) {
  if (id >= 28591 && id <= 28605) return "ISO-8859-" + std::to_string(id - 28590);
  switch (id) {
    case 20127:
      return "ASCII";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 54936:
      return "GB18030";
    case 1361:
      return "JOHAB";
    default:
      return "CP" + std::to_string(id);
  }
}

std::unique_ptr<CodePage> MakePage(UINT id) {
  auto page = std::make_unique<CodePage>();
  if (id == CP_UTF8) return page;
  if (id == 0 || id == CP_THREAD_ACP) return nullptr;
  const std::string name = IconvName(id);
  iconv_t toWide = iconv_open(kUtf16, name.c_str());
  if (toWide == kNoIconv) return nullptr;
  if (iconv_t probe = iconv_open(name.c_str(), kUtf16); probe != kNoIconv) {
    iconv_close(probe);
  } else {
    iconv_close(toWide);
    return nullptr;
  }

  // Decode each byte alone: a page where some byte starts a longer sequence
  // is a multi-byte one.
  std::array<bool, 256> defined{};
  bool singleByte = true;
  bool asciiTransparent = true;
  for (unsigned b = 0; b < 256; ++b) {
    iconv(toWide, nullptr, nullptr, nullptr, nullptr);
    char byte = static_cast<char>(b);
    char* in = &byte;
    size_t inLeft = 1;
    char16_t units[4];
    char* out = reinterpret_cast<char*>(units);
    size_t outLeft = sizeof units;
    const size_t r = iconv(toWide, &in, &inLeft, &out, &outLeft);
    const int error = r == static_cast<size_t>(-1) ? errno : 0;
    if (!error)
      iconv(toWide, nullptr, nullptr, &out, &outLeft);  // pages that hold back a character
    const size_t produced = (sizeof units - outLeft) / sizeof(char16_t);
    if (error == EINVAL || (!error && produced != 1)) {
      singleByte = false;
    } else if (!error) {
      page->toWide[b] = units[0];
      defined[b] = true;
    }
    if (b < 0x80 && !(defined[b] && page->toWide[b] == b)) asciiTransparent = false;
  }
  iconv_close(toWide);

  if (!singleByte) {
    page->kind = Kind::kMultiByte;
    page->asciiTransparent = asciiTransparent;
    page->toWidePool = std::make_unique<IconvPool>(kUtf16, name);
    page->fromWidePool = std::make_unique<IconvPool>(name, kUtf16);
    return page;
  }

  page->kind = Kind::kSingleByte;
  page->fromWide.assign(0x10000, -1);
  for (unsigned b = 0; b < 256; ++b) {
    // Windows' table for 1252 passes its five unassigned bytes through as
    // the C1 controls of the same value; elsewhere they read as '?'.
    if (!defined[b] && id == 1252) {
      page->toWide[b] = static_cast<char16_t>(b);
      defined[b] = true;
    }
    if (!defined[b]) {
      page->toWide[b] = u'?';
      continue;
    }
    int16_t& slot = page->fromWide[page->toWide[b]];
    if (slot < 0) slot = static_cast<int16_t>(b);
  }
  return page;
}

}  // namespace

// Pages are made on first use and kept for the life of the process (never
// destroyed: detached threads may still convert while the process exits).
const CodePage* FindCodePage(UINT id) {
  static std::mutex mutex;
  static auto& pages = *new std::unordered_map<UINT, std::unique_ptr<CodePage>>;
  std::lock_guard lock(mutex);
  if (auto it = pages.find(id); it != pages.end()) return it->second.get();
  std::unique_ptr<CodePage> page = MakePage(id);
  if (!page) return nullptr;  // not remembered: a wrong number should not grow the table
  return pages.emplace(id, std::move(page)).first->second.get();
}

void SingleByteEncode(const CodePage& page, std::u16string_view in, char* out, char defaultChar,
                      bool* usedDefault) {
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    i += NarrowAscii(in.data() + i, n - i, out + i);
    if (i == n) break;
    const int16_t byte = page.fromWide[in[i]];
    if (byte < 0) {
      out[i] = defaultChar;
      if (usedDefault) *usedDefault = true;
    } else {
      out[i] = static_cast<char>(byte);
    }
    ++i;
  }
}

bool SingleByteLacksAny(const CodePage& page, std::u16string_view in) {
  for (char16_t c : in) {
    if (page.fromWide[c] < 0) return true;
  }
  return false;
}

void SingleByteDecode(const CodePage& page, std::string_view in, char16_t* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    i += WidenAscii(bytes + i, n - i, out + i);
    if (i == n) break;
    out[i] = page.toWide[bytes[i]];
    ++i;
  }
}

}  // namespace varkel::codepage
