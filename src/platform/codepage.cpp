#include "platform/codepage.h"

#include <iconv.h>

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kFailed = SIZE_MAX;
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// ---------------------------------------------------------------------------
// The system code page, from the locale's language as Windows maps it.

struct LanguagePage {
  std::string_view language;
  UINT codePage;
};

// Lists only languages that need something other than the 1252 fallback; Chinese is decided before
// the search because it depends on the territory.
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
  // The codeset is ignored: "ja_JP.UTF-8" gives 932. "sr_RS.UTF-8@latin" splits into "sr", "RS"
  // and "latin" and gives 1250, where plain "sr" gives 1251.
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

// The first variable that is set and not empty wins, in the order POSIX gives them. The view
// points into the environment, so use it before the environment changes.
std::string_view LocaleName() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return value;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Code pages: a table for the single-byte ones, pooled iconv descriptors for
// the multi-byte ones, our own UTF-8 codec (it is on every page's path, and
// Windows' replacement rules are easier to hold to by hand).

// iconv descriptors carry conversion state, so each is used by one thread at
// a time; idle ones are kept for the next conversion.
class IconvPool {
 public:
  IconvPool(std::string to, std::string from) : to_(std::move(to)), from_(std::move(from)) {}

  iconv_t Take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        iconv_t cd = idle_.back();
        idle_.pop_back();
        return cd;
      }
    }
    return iconv_open(to_.c_str(), from_.c_str());
  }

  void Give(iconv_t cd) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    std::lock_guard lock(mutex_);
    idle_.push_back(cd);
  }

 private:
  std::string to_;
  std::string from_;
  std::mutex mutex_;
  std::vector<iconv_t> idle_;
};

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

class IconvLease {
 public:
  explicit IconvLease(IconvPool& pool) : pool_(pool), cd_(pool.Take()) {}
  ~IconvLease() {
    if (cd_ != kNoIconv) pool_.Give(cd_);
  }
  IconvLease(const IconvLease&) = delete;
  IconvLease& operator=(const IconvLease&) = delete;

  explicit operator bool() const { return cd_ != kNoIconv; }
  iconv_t Get() const { return cd_; }

 private:
  IconvPool& pool_;
  iconv_t cd_;
};

enum class Kind { kUtf8, kSingleByte, kMultiByte };

struct Page {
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

std::unique_ptr<Page> MakePage(UINT id) {
  auto page = std::make_unique<Page>();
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

// Pages are made on first use and kept for the life of the process (never
// destroyed: detached threads may still convert while the process exits).
const Page* FindPage(UINT id) {
  static std::mutex mutex;
  static auto& pages = *new std::unordered_map<UINT, std::unique_ptr<Page>>;
  std::lock_guard lock(mutex);
  if (auto it = pages.find(id); it != pages.end()) return it->second.get();
  std::unique_ptr<Page> page = MakePage(id);
  if (!page) return nullptr;  // not remembered: a wrong number should not grow the table
  return pages.emplace(id, std::move(page)).first->second.get();
}

UINT ParseCodePage(const char* text) {
  UINT value = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  // The whole text must be a number: "932x", an empty text or one too large for UINT gives 0,
  // which GetACP refuses.
  return ec == std::errc() && ptr == end ? value : 0;
}

void WarnBadAcp(const char* value, UINT fallback) {
  static std::mutex mutex;
  static auto& warned = *new std::string;
  std::lock_guard lock(mutex);
  // GetACP runs for every conversion that names CP_ACP, so the same bad value is reported once in
  // a row, not each time.
  if (warned == value) return;
  warned = value;
  std::fprintf(stderr, "varkel: VARKEL_ACP=%s is not a code page this system converts; using %u\n",
               value, fallback);
}

thread_local UINT t_threadCodePage = 0;

const Page* Resolve(UINT codePage) {
  if (codePage == CP_ACP) codePage = GetACP();
  if (codePage == CP_THREAD_ACP) codePage = GetThreadACP();
  return FindPage(codePage);
}

// ---------------------------------------------------------------------------
// ASCII runs, sixteen units at a time (the compiler vectorizes the blocks).

constexpr size_t kBlock = 16;

// Copies the leading run of ASCII units as bytes; returns its length.
size_t NarrowAscii(const char16_t* __restrict in, size_t n, char* __restrict out) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    char16_t any = 0;
    for (size_t k = 0; k < kBlock; ++k) any |= in[i + k];
    if (any >= 0x80) break;
    for (size_t k = 0; k < kBlock; ++k) out[i + k] = static_cast<char>(in[i + k]);
  }
  for (; i < n && in[i] < 0x80; ++i) out[i] = static_cast<char>(in[i]);
  return i;
}

size_t WidenAscii(const unsigned char* __restrict in, size_t n, char16_t* __restrict out) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    unsigned char any = 0;
    for (size_t k = 0; k < kBlock; ++k) any |= in[i + k];
    if (any >= 0x80) break;
    for (size_t k = 0; k < kBlock; ++k) out[i + k] = in[i + k];
  }
  for (; i < n && in[i] < 0x80; ++i) out[i] = in[i];
  return i;
}

size_t AsciiPrefix(const char16_t* in, size_t n) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    char16_t any = 0;
    for (size_t k = 0; k < kBlock; ++k) any |= in[i + k];
    if (any >= 0x80) break;
  }
  while (i < n && in[i] < 0x80) ++i;
  return i;
}

size_t AsciiPrefix(const unsigned char* in, size_t n) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    unsigned char any = 0;
    for (size_t k = 0; k < kBlock; ++k) any |= in[i + k];
    if (any >= 0x80) break;
  }
  while (i < n && in[i] < 0x80) ++i;
  return i;
}

// ---------------------------------------------------------------------------
// Single-byte pages: one byte per UTF-16 unit, both ways. A surrogate pair
// is two units the page lacks, so it becomes two default characters, as the
// Windows tables do.

void SingleByteEncode(const Page& page, std::u16string_view in, char* out, char defaultChar,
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

bool SingleByteLacksAny(const Page& page, std::u16string_view in) {
  for (char16_t c : in) {
    if (page.fromWide[c] < 0) return true;
  }
  return false;
}

void SingleByteDecode(const Page& page, std::string_view in, char16_t* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    i += WidenAscii(bytes + i, n - i, out + i);
    if (i == n) break;
    out[i] = page.toWide[bytes[i]];
    ++i;
  }
}

// ---------------------------------------------------------------------------
// UTF-8. A lone surrogate becomes U+FFFD; an ill-formed byte sequence gives
// one U+FFFD per maximal ill-formed subpart (as Windows does since Vista).

bool IsHigh(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// With out null, only counts.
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

// With out null, only counts. Never more units than bytes.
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
    size_t more;
    unsigned low = 0x80, high = 0xBF;  // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;  // no encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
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

// ---------------------------------------------------------------------------
// Multi-byte pages through iconv.

// Where converted units go: the caller's buffer while they fit, then a
// scratch buffer that only counts (the result is then too big anyway).
template <class Unit>
class Output {
 public:
  Output(Unit* data, size_t capacity) : data_(data), capacity_(data ? capacity : 0) {}
  ~Output() { explicit_bzero(scratch_, sizeof scratch_); }  // it may have held a PIN
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  size_t Size() const { return size_; }

  void Put(Unit unit) {
    if (size_ < capacity_) data_[size_] = unit;
    ++size_;
  }

  // Takes the leading run of ASCII units of in (wide to bytes only); returns its length.
  size_t PutAsciiRun(const char16_t* in, size_t n) requires std::same_as<Unit, char> {
    const size_t room = capacity_ - std::min(size_, capacity_);
    size_t run;
    if (room >= n) {
      run = NarrowAscii(in, n, data_ + size_);
    } else {
      run = AsciiPrefix(in, n);
      if (run <= room) {
        NarrowAscii(in, run, data_ + size_);
      } else {
        capacity_ = 0;
      }
    }
    size_ += run;
    return run;
  }

  // Converts in through cd. What cd cannot convert becomes replacement, one
  // per `unit` bytes skipped.
  void Convert(iconv_t cd, const char* in, size_t inSize, size_t unit, Unit replacement,
               bool* usedReplacement) {
    char* inPtr = const_cast<char*>(in);
    size_t inLeft = inSize;
    for (bool flushing = false;;) {
      const bool direct = size_ < capacity_;
      Unit* target = direct ? data_ + size_ : scratch_;
      const size_t room = (direct ? capacity_ - size_ : std::size(scratch_)) * sizeof(Unit);
      char* outPtr = reinterpret_cast<char*>(target);
      size_t outLeft = room;
      const size_t r = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                : iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
      size_ += (room - outLeft) / sizeof(Unit);
      if (r != static_cast<size_t>(-1)) {
        if (flushing) return;
        flushing = inLeft == 0;
        continue;
      }
      if (errno == E2BIG) {
        if (direct) capacity_ = 0;  // whatever follows is only counted
        continue;
      }
      // EILSEQ, or EINVAL for a sequence cut off at the end.
      Put(replacement);
      if (usedReplacement) *usedReplacement = true;
      const size_t skip = std::min(unit, inLeft);
      inPtr += skip;
      inLeft -= skip;
    }
  }

 private:
  Unit* data_;
  size_t capacity_;
  size_t size_ = 0;
  Unit scratch_[512];
};

size_t MultiByteEncode(const Page& page, std::u16string_view in, char* out, size_t capacity,
                       char defaultChar, bool* usedDefault) {
  IconvLease cd(*page.fromWidePool);
  if (!cd) return kFailed;
  Output<char> output(out, capacity);
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    size_t end = n;
    if (page.asciiTransparent) {
      i += output.PutAsciiRun(in.data() + i, n - i);
      if (i == n) break;
      end = i;
      while (end < n && in[end] >= 0x80) ++end;
    }
    output.Convert(cd.Get(), reinterpret_cast<const char*>(in.data() + i),
                   (end - i) * sizeof(char16_t), sizeof(char16_t), defaultChar, usedDefault);
    i = end;
  }
  return output.Size();
}

// Whole text through iconv: a trail byte may look like ASCII, so there is no
// safe place to split it without parsing it.
size_t MultiByteDecode(const Page& page, std::string_view in, char16_t* out, size_t capacity) {
  IconvLease cd(*page.toWidePool);
  if (!cd) return kFailed;
  Output<char16_t> output(out, capacity);
  output.Convert(cd.Get(), in.data(), in.size(), 1, u'?', nullptr);
  return output.Size();
}

// ---------------------------------------------------------------------------

// The size needed; writes only when it all fits in capacity.
size_t Encode(const Page& page, std::u16string_view in, char* out, size_t capacity,
              char defaultChar, bool* usedDefault) {
  switch (page.kind) {
    case Kind::kSingleByte:
      if (out && capacity >= in.size()) {
        SingleByteEncode(page, in, out, defaultChar, usedDefault);
      } else if (usedDefault && SingleByteLacksAny(page, in)) {
        *usedDefault = true;
      }
      return in.size();
    case Kind::kUtf8: {
      const size_t size = Utf8Encode(in, nullptr);
      if (out && capacity >= size) Utf8Encode(in, out);
      return size;
    }
    case Kind::kMultiByte:
      return MultiByteEncode(page, in, out, capacity, defaultChar, usedDefault);
  }
  return kFailed;
}

size_t Decode(const Page& page, std::string_view in, char16_t* out, size_t capacity) {
  switch (page.kind) {
    case Kind::kSingleByte:
      if (out && capacity >= in.size()) SingleByteDecode(page, in, out);
      return in.size();
    case Kind::kUtf8: {
      if (out && capacity >= in.size()) return Utf8Decode(in, out);  // never more units than bytes
      const size_t size = Utf8Decode(in, nullptr);
      if (out && capacity >= size) Utf8Decode(in, out);
      return size;
    }
    case Kind::kMultiByte:
      return MultiByteDecode(page, in, out, capacity);
  }
  return kFailed;
}

// Win32's answer for a size: the size, or 0 when it does not fit.
int Answer(size_t needed, int outSize) {
  // An outSize of 0 asks for the size. With 10 needed, outSize 0 answers 10 and outSize 8 answers
  // 0.
  if (needed == kFailed || needed > INT_MAX) return 0;
  if (outSize > 0 && needed > static_cast<size_t>(outSize)) return 0;
  return static_cast<int>(needed);
}

}  // namespace

UINT GetACP() {
  const UINT fromLocale = CodePageOfLocale(LocaleName());
  const char* override = std::getenv("VARKEL_ACP");
  if (!override || !*override) return fromLocale;
  const UINT codePage = ParseCodePage(override);
  if (codePage != CP_ACP && codePage != CP_THREAD_ACP && FindPage(codePage)) return codePage;
  WarnBadAcp(override, fromLocale);
  return fromLocale;
}

UINT GetThreadACP() {
  return t_threadCodePage ? t_threadCodePage : GetACP();
}

void SetThreadACP(UINT codePage) {
  // Zero stands for no page of its own, so CP_THREAD_ACP puts the thread back on the system page.
  // The number is not checked here; one that cannot be converted makes later lookups return null.
  t_threadCodePage = codePage == CP_THREAD_ACP ? 0 : codePage;
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCOLESTR wide, int wideLength, char* out,
                        int outSize, const char* defaultChar, BOOL* usedDefault) {
  if (!wide || wideLength == 0 || wideLength < -1 || outSize < 0 || (outSize > 0 && !out)) {
    return 0;
  }
  const Page* page = Resolve(codePage);
  if (!page || (page->kind == Kind::kUtf8 && (defaultChar || usedDefault))) return 0;
  const size_t length =
      wideLength == -1 ? std::char_traits<char16_t>::length(wide) + 1 : size_t(wideLength);
  bool used = false;
  const size_t needed = Encode(*page, {wide, length}, out, static_cast<size_t>(outSize),
                               defaultChar ? *defaultChar : '?', usedDefault ? &used : nullptr);
  if (usedDefault) *usedDefault = used ? TRUE : FALSE;
  return Answer(needed, outSize);
}

int MultiByteToWideChar(UINT codePage, DWORD, const char* bytes, int length, OLECHAR* out,
                        int outSize) {
  if (!bytes || length == 0 || length < -1 || outSize < 0 || (outSize > 0 && !out)) return 0;
  const Page* page = Resolve(codePage);
  if (!page) return 0;
  const size_t size = length == -1 ? std::strlen(bytes) + 1 : size_t(length);
  return Answer(Decode(*page, {bytes, size}, out, static_cast<size_t>(outSize)), outSize);
}

std::string ToAnsi(std::u16string_view wide, UINT codePage) {
  const Page* page = Resolve(codePage);
  if (!page || wide.empty()) return {};
  if (page->kind == Kind::kSingleByte) {
    std::string bytes(wide.size(), '\0');
    SingleByteEncode(*page, wide, bytes.data(), '?', nullptr);
    return bytes;
  }
  const size_t size = Encode(*page, wide, nullptr, 0, '?', nullptr);
  if (size == kFailed) return {};
  std::string bytes(size, '\0');
  Encode(*page, wide, bytes.data(), size, '?', nullptr);
  return bytes;
}

std::u16string FromAnsi(std::string_view bytes, UINT codePage) {
  const Page* page = Resolve(codePage);
  if (!page || bytes.empty()) return {};
  // No page gives more UTF-16 units than it has bytes.
  std::u16string wide(bytes.size(), u'\0');
  size_t size = Decode(*page, bytes, wide.data(), wide.size());
  if (size == kFailed) return {};
  if (size > wide.size()) {
    wide.assign(size, u'\0');
    size = Decode(*page, bytes, wide.data(), wide.size());
  }
  wide.resize(size);
  return wide;
}
