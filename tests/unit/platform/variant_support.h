// Variants for the coercion tables, which run on both forms: against our
// stand-in here and against the platform's own coercion (Wine's) on Windows.
#pragma once

#include <string>
#include <string_view>

#include "platform/com.h"

namespace varkel::test {

// A VARIANT the test owns, movable so helpers can return one.
struct Var : VARIANT {
  Var() { VariantInit(this); }
  Var(Var&& o) noexcept : VARIANT(o) { VariantInit(&o); }
  Var& operator=(Var&&) = delete;
  ~Var() { VariantClear(this); }
};

inline Var OfType(VARTYPE vt) {
  Var v;
  v.vt = vt;
  return v;
}

inline Var I4(LONG value) {
  Var v = OfType(VT_I4);
  v.lVal = value;
  return v;
}

inline Var R8(double value) {
  Var v = OfType(VT_R8);
  v.dblVal = value;
  return v;
}

inline Var Bool(VARIANT_BOOL value) {
  Var v = OfType(VT_BOOL);
  v.boolVal = value;
  return v;
}

// The tables are UTF-16 on both forms; the platform's text type is its own
// (char16_t here, wchar_t on Windows).
inline Var Str(std::u16string_view text) {
  Var v = OfType(VT_BSTR);
  const OleString own(text.begin(), text.end());
  v.bstrVal = SysAllocStringLen(own.data(), static_cast<UINT>(own.size()));
  return v;
}

// Win32 declares the source without const; it is not changed.
inline HRESULT ChangeInto(VARIANT* out, const VARIANT* src, VARTYPE vt) {
  return VariantChangeType(out, const_cast<VARIANT*>(src), 0, vt);
}

inline HRESULT Change(const VARIANT& src, VARTYPE vt, VARIANT& out) {
  return ChangeInto(&out, &src, vt);
}

inline std::u16string Text(const VARIANT& v) {
  return std::u16string(v.bstrVal, v.bstrVal + SysStringLen(v.bstrVal));
}

// Where the Windows form runs these tables against Wine's own coercion and
// its answer differs from ours, a case says both (docs/web.md, Code pages,
// has the list).
#if defined(_WIN32)
constexpr bool kWine = true;
#else
constexpr bool kWine = false;
#endif

inline std::string Narrow(std::u16string_view s) {
  return std::string(s.begin(), s.end());
}

}  // namespace varkel::test
