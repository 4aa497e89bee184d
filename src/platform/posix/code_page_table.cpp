#include "platform/posix/code_page_table.h"

#include <bit>
#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/codepage.h"

namespace varkel::codepage {

namespace {

constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

std::string IconvName(UINT id) {
  if (id >= 28591 && id <= 28605) return "ISO-8859-" + std::to_string(id - 28590);
  switch (id) {
    case 54936:
      return "GB18030";
    default:
      return "CP" + std::to_string(id);
  }
}

bool AsciiTransparent(const PageTables& t) {
  for (unsigned b = 0; b < 0x80; ++b) {
    if (t.toWide[b] != b || t.pairRow[b]) return false;
  }
  return true;
}

// A page the platform has no table for, through iconv: a table both ways when
// every byte alone is a character or none, else iconv itself.
std::unique_ptr<CodePage> MakeIconvPage(UINT id) {
  const std::string name = IconvName(id);
  iconv_t toWide = iconv_open(kUtf16, name.c_str());
  if (toWide == kNoIconv) return nullptr;
  if (iconv_t probe = iconv_open(name.c_str(), kUtf16); probe != kNoIconv) {
    iconv_close(probe);
  } else {
    iconv_close(toWide);
    return nullptr;
  }

  auto page = std::make_unique<CodePage>();
  PageTables& t = page->tables;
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
      t.toWide[b] = units[0];
      defined[b] = true;
    }
    if (b < 0x80 && !(defined[b] && t.toWide[b] == b)) asciiTransparent = false;
  }
  iconv_close(toWide);
  page->asciiTransparent = asciiTransparent;

  if (!singleByte) {
    page->kind = Kind::kIconv;
    page->toWidePool = std::make_unique<IconvPool>(kUtf16, name);
    page->fromWidePool = std::make_unique<IconvPool>(name, kUtf16);
    return page;
  }

  page->kind = Kind::kTable;
  t.fromWide.assign(0x10000, kMissing);
  for (unsigned b = 0; b < 256; ++b) {
    if (!defined[b]) {
      t.toWide[b] = u'?';
      continue;
    }
    uint16_t& slot = t.fromWide[t.toWide[b]];
    if (slot == kMissing) slot = static_cast<uint16_t>(b);
  }
  return page;
}

std::unique_ptr<CodePage> MakePage(UINT id) {
  if (id == CP_UTF8) return std::make_unique<CodePage>();
  if (id == 0 || id == CP_THREAD_ACP) return nullptr;
  auto page = std::make_unique<CodePage>();
  if (!ReadPageTables(id, page->tables)) return MakeIconvPage(id);
  page->kind = Kind::kTable;
  page->asciiTransparent = AsciiTransparent(page->tables);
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

}  // namespace varkel::codepage
