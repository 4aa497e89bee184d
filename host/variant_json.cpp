#include "host/variant_json.h"

#include <cstdio>
#include <limits>

#include "host/wipe.h"
#include "platform/codepage.h"
#include "platform/com_activation.h"

namespace varkel::host {

namespace json = boost::json;

namespace {

// Decodes UTF-8 into out, which has room for every unit, or only counts the
// units when out is null. A generalized UTF-8 surrogate (ED A0..BF xx),
// which the code page refuses, is the unit it encodes.
size_t DecodeUtf8(std::string_view text, OLECHAR* out) {
  size_t size = 0;
  auto plain = [&](std::string_view part) {
    if (part.empty()) return;
    const int length = static_cast<int>(part.size());  // no fewer bytes than units
    size += static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, part.data(), length,
                                                    out ? out + size : nullptr, out ? length : 0));
  };
  size_t from = 0;
  for (size_t at = text.find('\xED'); at != std::string_view::npos; at = text.find('\xED', at)) {
    if (at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0xA0 &&
        static_cast<unsigned char>(text[at + 1]) <= 0xBF &&
        (static_cast<unsigned char>(text[at + 2]) & 0xC0) == 0x80) {
      plain(text.substr(from, at - from));
      if (out) {
        out[size] =
            static_cast<OLECHAR>(0xD000 | ((text[at + 1] & 0x3F) << 6) | (text[at + 2] & 0x3F));
      }
      ++size;
      from = at + 3;
    }
    ++at;
  }
  plain(text.substr(from));
  return size;
}

bool SetString(const json::value& v, VARIANT* out, std::string* error) {
  if (v.is_null()) {
    out->vt = VT_BSTR;
    out->bstrVal = nullptr;
    return true;
  }
  if (!v.is_string()) {
    *error = "a BSTR value must be a string or null";
    return false;
  }
  // Decoded straight into the BSTR: a call's text (a PIN, maybe, or a few
  // MiB to digest) is not copied on its way.
  const std::string_view text = v.get_string();
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    *error = "the string is too long";
    return false;
  }
  const size_t units = DecodeUtf8(text, nullptr);
  out->bstrVal = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (out->bstrVal) DecodeUtf8(text, out->bstrVal);
  if (!out->bstrVal) {
    *error = "out of memory";
    return false;
  }
  out->vt = VT_BSTR;
  return true;
}

// The JSON kind counts as well as the value: 5 becomes VT_I4, but 5.0 is a double and becomes
// VT_R8, as does 3000000000, which is past the 32-bit range.
bool SetNumber(const json::value& v, VARIANT* out) {
  if (v.is_int64() && v.get_int64() >= std::numeric_limits<int32_t>::min() &&
      v.get_int64() <= std::numeric_limits<int32_t>::max()) {
    out->vt = VT_I4;
    out->lVal = static_cast<LONG>(v.get_int64());
    return true;
  }
  if (v.is_uint64() && v.get_uint64() <= std::numeric_limits<int32_t>::max()) {
    out->vt = VT_I4;
    out->lVal = static_cast<LONG>(v.get_uint64());
    return true;
  }
  if (!v.is_number()) return false;
  out->vt = VT_R8;
  out->dblVal = v.to_number<double>();
  return true;
}

// Relies on *out being VT_EMPTY on entry: EMPTY returns without touching it. A missing value
// member reads as null, so BSTR without one is a null string, while BOOL, I4 and R8 without one
// are refused.
bool Typed(const json::object& o, VARIANT* out, std::string* error) {
  const json::value* vt = o.if_contains("vt");
  if (!vt || !vt->is_string()) {
    *error = "an object argument needs a \"vt\" string";
    return false;
  }
  const json::value* value = o.if_contains("value");
  static const json::value kNull;
  const json::value& v = value ? *value : kNull;
  const std::string_view type = vt->get_string();
  if (type == "EMPTY") return true;
  if (type == "NULL") {
    out->vt = VT_NULL;
    return true;
  }
  if (type == "BSTR") return SetString(v, out, error);
  if (type == "BOOL" && v.is_bool()) {
    out->vt = VT_BOOL;
    out->boolVal = v.get_bool() ? VARIANT_TRUE : VARIANT_FALSE;
    return true;
  }
  // SetNumber may settle on VT_R8. For I4 with 2.5 it does, so the vt test fails and the reset
  // below takes the number out again.
  if (type == "I4" && SetNumber(v, out) && out->vt == VT_I4) return true;
  if (type == "R8" && v.is_number()) {
    out->vt = VT_R8;
    out->dblVal = v.to_number<double>();
    return true;
  }
  // VariantInit frees nothing, which is enough here: a path that reaches this line has stored at
  // most a number.
  VariantInit(out);
  *error = "unknown or ill-typed vt \"" + std::string(type) + "\"";
  return false;
}

}  // namespace

bool JsonToVariant(const json::value& v, VARIANT* out, std::string* error) {
  VariantInit(out);
  switch (v.kind()) {
    case json::kind::string:
      return SetString(v, out, error);
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
      return SetNumber(v, out);
    case json::kind::bool_:
      out->vt = VT_BOOL;
      out->boolVal = v.get_bool() ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    case json::kind::null:
      out->vt = VT_NULL;
      return true;
    case json::kind::object:
      return Typed(v.get_object(), out, error);
    case json::kind::array:
      break;
  }
  *error = "an argument must be a string, number, boolean, null or typed object";
  return false;
}

// EMPTY and a null BSTR need the typed form because plain null already means VT_NULL. Types may
// change on a round trip: VT_I2 returns as VT_I4, and a VT_UI4 of 3000000000 as VT_R8. An unlisted
// type leaves *out untouched.
bool VariantToJson(const VARIANT& value, json::value* out) {
  switch (value.vt) {
    case VT_EMPTY:
      *out = json::object{{"vt", "EMPTY"}};
      return true;
    case VT_NULL:
      *out = nullptr;
      return true;
    case VT_BSTR:
      if (!value.bstrVal) {
        *out = json::object{{"vt", "BSTR"}, {"value", nullptr}};
      } else {
        *out = json::string(ToUtf8({value.bstrVal, SysStringLen(value.bstrVal)}));
      }
      return true;
    case VT_I2:
      *out = value.iVal;
      return true;
    case VT_I4:
      *out = value.lVal;
      return true;
    case VT_UI4:
      *out = value.ulVal;
      return true;
    case VT_R8:
      *out = value.dblVal;
      return true;
    case VT_BOOL:
      *out = value.boolVal != VARIANT_FALSE;
      return true;
    default:
      return false;
  }
}

const char* HResultName(HRESULT hr) {
  struct Name {
    HRESULT hr;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {E_FAIL, "E_FAIL"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
      {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
      {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
      {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
      {REGDB_E_READREGDB, "REGDB_E_READREGDB"},
      {SELFREG_E_TYPELIB, "SELFREG_E_TYPELIB"},
      {SELFREG_E_CLASS, "SELFREG_E_CLASS"},
      {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
      {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
      {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
      {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
      {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
      {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS"},
      {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
      {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
      {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
      {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
  };
  for (const Name& n : kNames) {
    if (n.hr == hr) return n.name;
  }
  return nullptr;
}

std::string HResultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// An HRESULT outside the table gets an empty name; its number is still in the hresult text.
json::object ErrorJson(HRESULT hr, std::string_view message) {
  const char* name = HResultName(hr);
  return {{"hresult", HResultText(hr)}, {"name", name ? name : ""}, {"message", message}};
}

std::string ToUtf8(OleStringView text) {
  return ToAnsi(text, CP_UTF8);
}
OleString FromUtf8(std::string_view text) {
  OleString out(DecodeUtf8(text, nullptr), u'\0');
  DecodeUtf8(text, out.data());
  return out;
}

}  // namespace varkel::host
