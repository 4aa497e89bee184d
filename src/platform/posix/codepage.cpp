/*
 * Converts text between UTF-16 and byte code pages behind Win32-style calls. A call turns its page
 * number into a CodePage through Resolve, and Encode or Decode then picks the table, UTF-8 or
 * iconv codec by the page's kind. Both return the size needed even when the buffer is too small;
 * the Win32 calls turn that into an int through Answer, while ToAnsi and FromAnsi size their
 * strings by it. The system page comes from the environment, read again on each GetACP call, and a
 * thread may set its own page over it.
 */
#include "platform/codepage.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/posix/code_page_table.h"
#include "platform/posix/table_codec.h"
#include "platform/posix/utf8_codec.h"

using namespace varkel::codepage;

namespace {

// The system code page, from the locale's language as Windows maps it.

struct LanguagePage {
  std::string_view language;
  UINT codePage;
};

constexpr LanguagePage kLanguagePages[] = {
    {"ja", 932},  {"ko", 949},  {"th", 874},  {"cs", 1250}, {"sk", 1250}, {"pl", 1250},
    {"hu", 1250}, {"sl", 1250}, {"hr", 1250}, {"bs", 1250}, {"ro", 1250}, {"sq", 1250},
    {"ru", 1251}, {"uk", 1251}, {"be", 1251}, {"bg", 1251}, {"sr", 1251}, {"mk", 1251},
    {"kk", 1251}, {"ky", 1251}, {"tt", 1251}, {"mn", 1251}, {"ba", 1251}, {"tg", 1251},
    {"el", 1253}, {"tr", 1254}, {"az", 1254}, {"uz", 1254}, {"he", 1255}, {"iw", 1255},
    {"yi", 1255}, {"ar", 1256}, {"fa", 1256}, {"ur", 1256}, {"ug", 1256}, {"ps", 1256},
    {"et", 1257}, {"lv", 1257}, {"lt", 1257}, {"vi", 1258},
};

// language[_territory][.codeset][@modifier], as POSIX names locales.
UINT CodePageOfLocale(std::string_view locale) {
  // The codeset plays no part: "sr_RS.UTF-8@latin" splits into language "sr", territory "RS" and
  // modifier "latin", and so gives 1250, while plain "sr_RS.UTF-8" gives 1251 from the table.
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  std::string_view territory;
  if (const size_t underscore = locale.find('_'); underscore != std::string_view::npos) {
    territory = locale.substr(underscore + 1);
    territory = territory.substr(0, territory.find_first_of(".@"));
  }
  std::string_view modifier;
  if (const size_t at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
  }
  // One language, two scripts: "zh_TW" gives 950, while "zh_CN" and a bare "zh" give 936.
  if (language == "zh") {
    return territory == "TW" || territory == "HK" || territory == "MO" ? 950 : 936;
  }
  // Scripts that differ from the language's usual one.
  if (modifier == "latin" && (language == "sr" || language == "be")) return 1250;
  if (modifier == "cyrillic" && (language == "az" || language == "uz")) return 1251;
  for (const LanguagePage& entry : kLanguagePages) {
    if (entry.language == language) return entry.codePage;
  }
  return 1252;  // "C", "POSIX", unset and the Western languages
}

// The first variable that is set and not empty wins, in POSIX order of precedence. The view points
// into the environment's own storage, so it must be used before the environment changes.
std::string_view LocaleName() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return value;
  }
  return {};
}

// The whole text must be a decimal number that fits a UINT. "1252x", "-1", an empty text and an
// overflowing number all give 0, which is CP_ACP and which GetACP refuses.
UINT ParseCodePage(const char* text) {
  UINT value = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && ptr == end ? value : 0;
}

// GetACP runs for many conversions, so a bad value is reported once and again only after a
// different bad one. The string is never destroyed, so threads still converting at exit can use
// it.
void WarnBadAcp(const char* value, UINT fallback) {
  static std::mutex mutex;
  static auto& warned = *new std::string;
  std::lock_guard lock(mutex);
  if (warned == value) return;
  warned = value;
  std::fprintf(stderr, "varkel: VARKEL_ACP=%s is not a code page this system converts; using %u\n",
               value, fallback);
}

// 0 means the thread has set no page and follows GetACP.
thread_local UINT t_threadCodePage = 0;

// Replaces the two aliases by a real page number before the lookup, since FindCodePage gives null
// for both. Callers must check for null: the page found may be one this system cannot convert.
const CodePage* Resolve(UINT codePage) {
  if (codePage == CP_ACP) codePage = GetACP();
  if (codePage == CP_THREAD_ACP) codePage = GetThreadACP();
  return FindCodePage(codePage);
}

// What a unit the page lacks becomes: the caller's default character (two
// bytes when it starts with a lead byte), else the page's.
uint16_t DefaultBytes(const CodePage& page, const char* defaultChar) {
  if (!defaultChar) return page.tables.defaultBytes;
  const auto lead = static_cast<unsigned char>(defaultChar[0]);
  const auto trail = static_cast<unsigned char>(defaultChar[1]);
  // With 0x81 marked as a lead byte in pairRow, the default "\x81\x40" becomes 0x8140. Without a
  // trail byte, or on a single-byte page, the first byte stands alone.
  if (page.tables.doubleByte && page.tables.pairRow[lead] && trail)
    return uint16_t(lead << 8 | trail);
  return lead;
}

// The size needed; writes while it fits in capacity.
size_t Encode(const CodePage& page, std::u16string_view in, char* out, size_t capacity,
              const char* defaultChar, bool* usedDefault) {
  switch (page.kind) {
    case Kind::kTable:
      return TableEncode(page.tables, page.asciiTransparent, in, out, capacity,
                         DefaultBytes(page, defaultChar), usedDefault);
    case Kind::kUtf8: {
      // Measured first, because Utf8Encode is given no capacity: a buffer that is too small stays
      // untouched.
      const size_t size = Utf8Encode(in, nullptr);
      if (out && capacity >= size) Utf8Encode(in, out);
      return size;
    }
    case Kind::kIconv:
      return IconvEncode(*page.fromWidePool, page.asciiTransparent, in, out, capacity,
                         defaultChar ? *defaultChar : '?', usedDefault);
  }
  return kFailed;
}

size_t Decode(const CodePage& page, std::string_view in, char16_t* out, size_t capacity) {
  switch (page.kind) {
    case Kind::kTable:
      return TableDecode(page.tables, page.asciiTransparent, in, out, capacity);
    case Kind::kUtf8: {
      // A buffer with a unit for each input byte needs one pass; a smaller one is measured first
      // and written only when the result fits.
      if (out && capacity >= in.size()) return Utf8Decode(in, out);  // never more units than bytes
      const size_t size = Utf8Decode(in, nullptr);
      if (out && capacity >= size) Utf8Decode(in, out);
      return size;
    }
    case Kind::kIconv:
      return IconvDecode(*page.toWidePool, in, out, capacity);
  }
  return kFailed;
}

// Win32's answer for a size: the size, or 0 when it does not fit.
int Answer(size_t needed, int outSize) {
  // An outSize of 0 asks for the size alone. With 5 units needed, outSize 0 and 5 both answer 5,
  // and outSize 4 answers 0.
  if (needed == kFailed || needed > INT_MAX) return 0;
  if (outSize > 0 && needed > static_cast<size_t>(outSize)) return 0;
  return static_cast<int>(needed);
}

}  // namespace

// VARKEL_ACP overrides the locale when it names a page FindCodePage can make; otherwise a warning
// goes to stderr and the locale's page is used. That fallback is not looked up here.
UINT GetACP() {
  const UINT fromLocale = CodePageOfLocale(LocaleName());
  const char* override = std::getenv("VARKEL_ACP");
  if (!override || !*override) return fromLocale;
  const UINT codePage = ParseCodePage(override);
  if (codePage != CP_ACP && codePage != CP_THREAD_ACP && FindCodePage(codePage)) return codePage;
  WarnBadAcp(override, fromLocale);
  return fromLocale;
}

UINT GetThreadACP() {
  return t_threadCodePage ? t_threadCodePage : GetACP();
}

// CP_THREAD_ACP, like CP_ACP, puts the thread back on the system page. The number is stored
// unchecked; a page that cannot be converted shows up in later conversions.
void SetThreadACP(UINT codePage) {
  t_threadCodePage = codePage == CP_THREAD_ACP ? 0 : codePage;
}

bool WritesAsciiAlone(UINT codePage) {
  const CodePage* page = Resolve(codePage);
  // The kind is tested separately because the UTF-8 page is made with asciiTransparent left false.
  return page && (page->kind == Kind::kUtf8 || page->asciiTransparent);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCOLESTR wide, int wideLength, char* out,
                        int outSize, const char* defaultChar, BOOL* usedDefault) {
  // -1 is the one negative length allowed, and a null buffer is accepted only with outSize 0, to
  // measure.
  if (!wide || wideLength == 0 || wideLength < -1 || outSize < 0 || (outSize > 0 && !out)) {
    return 0;
  }
  const CodePage* page = Resolve(codePage);
  // UTF-8 can encode every character, so as on Win32 asking for a default character, or whether
  // one was used, fails the call.
  if (!page || (page->kind == Kind::kUtf8 && (defaultChar || usedDefault))) return 0;
  // With -1 the terminator is converted too and counts in the answer: "ab" is 3 units. An explicit
  // length converts just those units and adds no terminator.
  const size_t length =
      wideLength == -1 ? std::char_traits<char16_t>::length(wide) + 1 : size_t(wideLength);
  bool used = false;
  const size_t needed = Encode(*page, {wide, length}, out, static_cast<size_t>(outSize),
                               defaultChar, usedDefault ? &used : nullptr);
  // Set even when the answer is 0 because the buffer was too small.
  if (usedDefault) *usedDefault = used ? TRUE : FALSE;
  return Answer(needed, outSize);
}

int MultiByteToWideChar(UINT codePage, DWORD, const char* bytes, int length, OLECHAR* out,
                        int outSize) {
  if (!bytes || length == 0 || length < -1 || outSize < 0 || (outSize > 0 && !out)) return 0;
  const CodePage* page = Resolve(codePage);
  if (!page) return 0;
  // As in WideCharToMultiByte, -1 includes the terminating zero in both the text and the answer.
  const size_t size = length == -1 ? std::strlen(bytes) + 1 : size_t(length);
  return Answer(Decode(*page, {bytes, size}, out, static_cast<size_t>(outSize)), outSize);
}

// Gives an empty string when the page cannot be resolved or encoding fails. Units the page lacks
// become the page's default bytes, or '?' through iconv.
std::string ToAnsi(std::u16string_view wide, UINT codePage) {
  const CodePage* page = Resolve(codePage);
  if (!page || wide.empty()) return {};
  // A single-byte page gives a byte a unit; others are measured first.
  const size_t size = page->kind == Kind::kTable && !page->tables.doubleByte
                          ? wide.size()
                          : Encode(*page, wide, nullptr, 0, nullptr, nullptr);
  if (size == kFailed) return {};
  std::string bytes(size, '\0');
  Encode(*page, wide, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::u16string FromAnsi(std::string_view bytes, UINT codePage) {
  const CodePage* page = Resolve(codePage);
  if (!page || bytes.empty()) return {};
  // No page gives more UTF-16 units than it has bytes.
  std::u16string wide(bytes.size(), u'\0');
  size_t size = Decode(*page, bytes, wide.data(), wide.size());
  if (size == kFailed) return {};
  // Should a page break that rule, Decode has still returned the full size, so the text is decoded
  // again into a buffer that holds it.
  if (size > wide.size()) {
    wide.assign(size, u'\0');
    size = Decode(*page, bytes, wide.data(), wide.size());
  }
  // Drops the unused tail: two UTF-8 bytes for "é" leave one unit.
  wide.resize(size);
  return wide;
}
