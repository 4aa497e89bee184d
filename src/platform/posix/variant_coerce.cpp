// VariantChangeType as the platform's standard coercion does it with no
// flags in the user's default locale, for the types our methods take. Of the
// locale, as on Windows, the decimal and thousands separators count: here the
// C library's LC_NUMERIC of the environment (LC_ALL, LC_NUMERIC, LANG); unset,
// C or POSIX, or not installed, U.S. English's '.' and ','. The currency sign
// stays '$' (Windows takes the locale's).
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/com.h"

namespace {

struct NumberSeparators {
  std::u16string decimal = u".";
  char16_t thousands = u',';  // 0: none
};

// The locale's text of one item, in UTF-16; empty when it is not UTF-8 or
// ASCII text.
std::u16string LocaleText(nl_item item, locale_t locale) {
  const std::string_view text = nl_langinfo_l(item, locale);
  const std::string_view codeset = nl_langinfo_l(CODESET, locale);
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii && codeset != "UTF-8") return {};
  return FromAnsi(text, CP_UTF8);
}

NumberSeparators ReadUserSeparators() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  const std::string_view chosen = name ? name : "";
  if (chosen.empty() || chosen == "POSIX" || chosen == "C" || chosen.starts_with("C.")) return {};
  const locale_t locale = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
  if (!locale) return {};
  NumberSeparators separators;
  const std::u16string decimal = LocaleText(RADIXCHAR, locale);
  const std::u16string thousands = LocaleText(THOUSEP, locale);
  freelocale(locale);
  if (!decimal.empty()) separators.decimal = decimal;
  separators.thousands = thousands.empty() ? u'\0' : thousands[0];
  return separators;
}

// Read once: the platform takes the user's locale as the process starts.
const NumberSeparators& UserSeparators() {
  static const NumberSeparators separators = ReadUserSeparators();
  return separators;
}

bool KnownType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R8:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_UI4:
      return true;
    default:
      return false;
  }
}

// decimal: what the text's '.' becomes.
HRESULT MakeBstr(std::string_view ascii, VARIANT& out, std::u16string_view decimal = u".") {
  std::u16string text;
  for (const char c : ascii) {
    if (c == '.') {
      text += decimal;
    } else {
      text += static_cast<char16_t>(c);
    }
  }
  out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!out.bstrVal) return E_OUTOFMEMORY;
  out.vt = VT_BSTR;
  return S_OK;
}

template <class Integer>
HRESULT IntegerToBstr(Integer value, VARIANT& out) {
  char buffer[16];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return MakeBstr({buffer, static_cast<size_t>(end - buffer)}, out);
}

// At most 15 significant digits, trailing zeros dropped. The exponent form
// (1E+15, 1.23456789012346E+17, 1E-05) is used when the decimal exponent is
// 15 or more, or below -4: the C library's %G rule with precision 15, which
// is where Windows switches too (1E+14 prints as 100000000000000, 0.0001 as
// 0.0001, 0.00001 as 1E-05). Negative zero prints as 0. The decimal point is
// the locale's, but in the exponent form, which keeps '.' (as Wine writes it).
HRESULT DoubleToBstr(double value, VARIANT& out) {
  // Infinity and NaN have no text a page could read back.
  if (!std::isfinite(value)) return DISP_E_TYPEMISMATCH;
  if (value == 0) return MakeBstr("0", out);
  char buffer[32];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15).ptr;
  bool exponent = false;
  for (char* c = buffer; c != end; ++c) {
    if (*c == 'e') {
      *c = 'E';
      exponent = true;
    }
  }
  return MakeBstr({buffer, static_cast<size_t>(end - buffer)}, out,
                  exponent ? u"." : std::u16string_view(UserSeparators().decimal));
}

HRESULT ToBstr(const VARIANT& src, VARIANT& out) {
  switch (src.vt) {
    case VT_EMPTY:
      return MakeBstr("", out);
    case VT_I2:
      return IntegerToBstr(src.iVal, out);
    case VT_I4:
      return IntegerToBstr(src.lVal, out);
    case VT_UI4:
      return IntegerToBstr(src.ulVal, out);
    case VT_R8:
      return DoubleToBstr(src.dblVal, out);
    case VT_BOOL:  // no flag asks for words
      return MakeBstr(src.boolVal ? "-1" : "0", out);
    default:  // VT_NULL among them
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT SetI4(int64_t value, VARIANT& out) {
  if (value < INT32_MIN || value > INT32_MAX) return DISP_E_OVERFLOW;
  out.vt = VT_I4;
  out.lVal = static_cast<LONG>(value);
  return S_OK;
}

// Round half to even, as the platform converts a double to an integer.
HRESULT DoubleToI4(double value, VARIANT& out) {
  if (!(value >= -2147483648.5 && value < 2147483647.5)) return DISP_E_OVERFLOW;  // NaN too
  double whole = std::floor(value);
  const double fraction = value - whole;  // exact
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1;
  return SetI4(static_cast<int64_t>(whole), out);
}

bool IsBlank(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

int DigitValue(char16_t c, int base) {
  int value;
  if (c >= u'0' && c <= u'9') {
    value = c - u'0';
  } else if (c >= u'a' && c <= u'f') {
    value = c - u'a' + 10;
  } else if (c >= u'A' && c <= u'F') {
    value = c - u'A' + 10;
  } else {
    return -1;
  }
  return value < base ? value : -1;
}

// Reads numbers as the platform's parser does with its standard flags in the
// user's locale; below in U.S. English's separators, '.' for the decimal one
// and ',' for thousands. Before the number, in any order and each at most once:
// '+', '-', the currency sign '$' and '(' (blanks anywhere). Then &H hex or
// &O octal, which give the 32-bit pattern (&HFFFFFFFF is -1) whatever the
// sign; or digits with ',' separators anywhere once the number has begun (the
// grouping is not checked), a '.', and an exponent unless the currency sign
// came first. After it, in any order: blanks, '-' and '+' unless that sign
// came before, '$' and ',' (not after hex), and ')' to close a '(', which must
// be closed. A '-' or the parentheses make it negative. The text is read to
// its end before the value is checked, so junk is a type mismatch even after
// a number too big.
class NumberReader {
 public:
  explicit NumberReader(std::u16string_view text) : text_(text) {}

  HRESULT Read(VARIANT& out) {
    ReadLeading();
    const bool prefixed = Peek() == u'&';
    if (prefixed ? !ReadPrefixed() : !ReadDecimal()) return DISP_E_TYPEMISMATCH;
    if (!ReadTrailing(prefixed)) return DISP_E_TYPEMISMATCH;
    if (prefixed) {
      if (prefixedValue_ > UINT32_MAX) return DISP_E_OVERFLOW;
      out.vt = VT_I4;
      out.lVal = static_cast<LONG>(static_cast<uint32_t>(prefixedValue_));
      return S_OK;
    }
    return Round(minus_ || parens_, out);
  }

 private:
  char16_t Peek() const { return pos_ < text_.size() ? text_[pos_] : u'\0'; }
  bool IsThousands(char16_t c) const { return c != u'\0' && c == thousands_; }

  // Takes c when it may come here: once, unless repeats are allowed.
  static bool Once(bool& seen, bool repeats) {
    if (seen && !repeats) return false;
    seen = true;
    return true;
  }

  void ReadLeading() {
    for (;; ++pos_) {
      const char16_t c = Peek();
      if (IsBlank(c)) continue;
      if (c == u'+' && Once(plus_, false)) continue;
      if (c == u'-' && Once(minus_, false)) continue;
      if (c == u'$' && Once(currency_, false)) continue;
      if (c == u'(' && Once(parens_, false)) continue;
      return;
    }
  }

  bool ReadTrailing(bool prefixed) {
    const bool leadingPlus = plus_;
    const bool leadingMinus = minus_;
    bool closed = false;
    for (;; ++pos_) {
      const char16_t c = Peek();
      if (IsBlank(c)) continue;
      if (c == u'+' && !leadingPlus) continue;
      if (c == u'-' && !leadingMinus) {
        minus_ = true;
        continue;
      }
      if ((c == u'$' || IsThousands(c)) && !prefixed) continue;
      if (c == u')' && parens_) {
        closed = true;
        continue;
      }
      break;
    }
    return pos_ == text_.size() && closed == parens_;
  }

  bool ReadPrefixed() {
    if (currency_) return false;
    ++pos_;  // '&'
    const char16_t letter = Peek();
    const int base = letter == u'H' || letter == u'h'   ? 16
                     : letter == u'O' || letter == u'o' ? 8
                                                        : 0;
    if (!base) return false;
    ++pos_;
    const size_t start = pos_;
    for (int d; (d = DigitValue(Peek(), base)) >= 0; ++pos_) {
      // Saturates above 32 bits, so any number of digits is read safely.
      prefixedValue_ = std::min<uint64_t>(
          prefixedValue_ * static_cast<unsigned>(base) + static_cast<unsigned>(d),
          uint64_t{UINT32_MAX} + 1);
    }
    return pos_ != start;
  }

  // Keeps the first significant digits, enough to round any value that fits
  // 32 bits; the rest only matter as "some digit was not zero".
  bool ReadDecimal() {
    bool anyDigit = false;
    bool begun = false;
    bool seenPoint = false;
    for (;; ++pos_) {
      const char16_t c = Peek();
      if (c >= u'0' && c <= u'9') {
        anyDigit = begun = true;
        AddDigit(c - u'0', seenPoint);
      } else if (IsThousands(c) && begun) {
        // a thousands separator
      } else if (c == decimal_ && !seenPoint) {
        seenPoint = begun = true;
      } else {
        break;
      }
    }
    if (!anyDigit) return false;
    if ((Peek() == u'E' || Peek() == u'e') && !currency_) {
      ++pos_;
      bool negativeExponent = false;
      if (Peek() == u'+' || Peek() == u'-') negativeExponent = text_[pos_++] == u'-';
      if (DigitValue(Peek(), 10) < 0) return false;
      int64_t exponent = 0;
      for (int d; (d = DigitValue(Peek(), 10)) >= 0; ++pos_) {
        exponent = std::min<int64_t>(exponent * 10 + d, kExponentLimit);
      }
      wholeDigits_ += negativeExponent ? -exponent : exponent;
    }
    return true;
  }

  void AddDigit(int digit, bool inFraction) {
    if (count_ == 0 && digit == 0) {
      if (inFraction) --wholeDigits_;  // 0.05: the 5 is one place further down
      return;
    }
    if (!inFraction) ++wholeDigits_;
    if (count_ < kKept) {
      digits_[count_++] = static_cast<char>(digit);
    } else if (digit) {
      sticky_ = true;
    }
  }

  int Digit(int64_t index) const { return index < count_ ? digits_[index] : 0; }

  // value = 0.d1 d2 d3 ... x 10^wholeDigits_
  HRESULT Round(bool negative, VARIANT& out) {
    if (count_ == 0) return SetI4(0, out);
    if (wholeDigits_ > 10) return DISP_E_OVERFLOW;
    if (wholeDigits_ < 0) return SetI4(0, out);
    int64_t whole = 0;
    for (int64_t i = 0; i < wholeDigits_; ++i) whole = whole * 10 + Digit(i);
    const int next = Digit(wholeDigits_);
    bool restNonZero = sticky_;
    for (int64_t i = wholeDigits_ + 1; i < count_; ++i) restNonZero |= digits_[i] != 0;
    if (next > 5 || (next == 5 && (restNonZero || whole % 2 != 0))) ++whole;
    return SetI4(negative ? -whole : whole, out);
  }

  static constexpr int kKept = 20;
  static constexpr int64_t kExponentLimit = 1'000'000;

  std::u16string_view text_;
  // The parser takes the first character of the locale's decimal separator.
  const char16_t decimal_ = UserSeparators().decimal[0];
  const char16_t thousands_ = UserSeparators().thousands;
  size_t pos_ = 0;
  bool plus_ = false;
  bool minus_ = false;
  bool currency_ = false;
  bool parens_ = false;
  uint64_t prefixedValue_ = 0;
  char digits_[kKept] = {};
  int count_ = 0;
  int64_t wholeDigits_ = 0;
  bool sticky_ = false;
};

HRESULT ToI4(const VARIANT& src, VARIANT& out) {
  switch (src.vt) {
    case VT_EMPTY:
      return SetI4(0, out);
    case VT_I2:
      return SetI4(src.iVal, out);
    case VT_UI4:
      return SetI4(src.ulVal, out);
    case VT_R8:
      return DoubleToI4(src.dblVal, out);
    case VT_BOOL:
      return SetI4(src.boolVal ? -1 : 0, out);
    case VT_BSTR: {
      // As text up to its first zero character; an absent string is empty.
      std::u16string_view text;
      if (src.bstrVal) {
        text = std::u16string_view(src.bstrVal, SysStringLen(src.bstrVal));
        text = text.substr(0, text.find(u'\0'));
      }
      return NumberReader(text).Read(out);
    }
    default:  // VT_NULL among them
      return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, WORD, VARTYPE vt) {
  if (!dst || !src) return E_INVALIDARG;
  if (!KnownType(src->vt) || !KnownType(vt)) return DISP_E_BADVARTYPE;
  if (dst == src && src->vt == vt) return S_OK;
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = DISP_E_TYPEMISMATCH;
  if (src->vt == vt) {
    hr = VariantCopy(&result, src);
  } else if (vt == VT_BSTR) {
    hr = ToBstr(*src, result);
  } else if (vt == VT_I4) {
    hr = ToI4(*src, result);
  }
  if (FAILED(hr)) return hr;  // dst is left as it was
  VariantClear(dst);
  *dst = result;
  return S_OK;
}
