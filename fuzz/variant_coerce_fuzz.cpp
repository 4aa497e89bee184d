// Text that a page passes where a method takes an integer, through the
// coercion every such argument goes through. Each byte is one character
// (U+0000 to U+00FF). Beside "no crash": plain decimal text must give the
// value exact arithmetic gives (rounded half to even), an integer read must
// read back from its own text, and the text of any double must read as a
// number (or be too large for one).
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "failing_allocations.h"
#include "platform/com.h"

namespace {

using varkel::fuzz::Check;

struct Var : VARIANT {
  Var() { VariantInit(this); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
  ~Var() { VariantClear(this); }
};

HRESULT TextToI4(std::u16string_view text, LONG* value) {
  Var src, dst;
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!src.bstrVal) return E_OUTOFMEMORY;
  const HRESULT hr = VariantChangeType(&dst, &src, 0, VT_I4);
  if (SUCCEEDED(hr)) {
    Check(dst.vt == VT_I4);
    *value = dst.lVal;
  }
  return hr;
}

std::u16string TextOf(const VARIANT& src) {
  Var dst;
  Check(SUCCEEDED(VariantChangeType(&dst, &src, 0, VT_BSTR)) && dst.vt == VT_BSTR);
  return std::u16string(dst.bstrVal, SysStringLen(dst.bstrVal));
}

bool IsBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// [blanks][sign]digits[.digits][blanks] with at most 18 digits in all: the
// value rounded half to even, in 64 bits; nullopt for any other text.
std::optional<int64_t> PlainDecimal(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() || whole.size() + fraction.size() > 18) return std::nullopt;
  int64_t integer = 0, numerator = 0, denominator = 1;
  for (const std::string_view part : {whole, fraction}) {
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  }
  std::from_chars(whole.data(), whole.data() + whole.size(), integer);
  for (const char c : fraction) {
    numerator = numerator * 10 + (c - '0');
    denominator *= 10;
  }
  if (2 * numerator > denominator || (2 * numerator == denominator && integer % 2 != 0)) ++integer;
  return negative ? -integer : integer;
}

void CheckText(std::string_view bytes) {
  const std::u16string text(bytes.begin(), bytes.end());
  LONG value = 0;
  const HRESULT hr = TextToI4(text, &value);
  if (const auto expected = PlainDecimal(bytes)) {
    if (*expected < INT32_MIN || *expected > INT32_MAX) {
      Check(hr == DISP_E_OVERFLOW);
    } else {
      Check(hr == S_OK && value == *expected);
    }
  }
  if (SUCCEEDED(hr)) {
    Var integer;
    integer.vt = VT_I4;
    integer.lVal = value;
    LONG again = 0;
    Check(TextToI4(TextOf(integer), &again) == S_OK && again == value);
  }
}

void CheckDouble(const uint8_t* bytes) {
  Var real;
  real.vt = VT_R8;
  std::memcpy(&real.dblVal, bytes, sizeof real.dblVal);
  Var text;
  if (FAILED(VariantChangeType(&text, &real, 0, VT_BSTR))) return;  // infinity, NaN
  LONG value = 0;
  const HRESULT hr = TextToI4({text.bstrVal, SysStringLen(text.bstrVal)}, &value);
  Check(hr == S_OK || hr == DISP_E_OVERFLOW);
}

}  // namespace

// Nine bytes starting with 0xFF are a double after the marker; everything is
// also read as text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  varkel::fuzz::RunAndRunShortOfMemory(data, size, [&] {
    if (size == 9 && data[0] == 0xFF) CheckDouble(data + 1);
    CheckText({reinterpret_cast<const char*>(data), size});
  });
  return 0;
}
