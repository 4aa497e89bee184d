// Argument values, results and errors as JSON, for the page protocol and the
// command line.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <string_view>

#include "platform/com.h"

namespace varkel::host {

// A JSON string is a BSTR; an integer in the 32-bit range VT_I4, another
// number VT_R8; true/false VT_BOOL; null VT_NULL. The typed forms
// {"vt":"BSTR","value":null} (an absent string), {"vt":"EMPTY"}, and
// {"vt":"I4"|"R8"|"BOOL"|"BSTR"|"NULL","value":...} say the type outright.
// False, with *error set, for anything else; *out is then VT_EMPTY.
bool JsonToVariant(const boost::json::value& json, VARIANT* out, std::string* error);
// The other way, for arguments of a page function: the same forms. False for
// a type a page cannot hold.
bool VariantToJson(const VARIANT& value, boost::json::value* out);

// The published name of an HRESULT ("DISP_E_BADPARAMCOUNT"), or null.
const char* HResultName(HRESULT hr);
// "0x8002000E"
std::string HResultText(HRESULT hr);
// {"hresult":"0x...","name":"...","message":"..."}
boost::json::object ErrorJson(HRESULT hr, std::string_view message);

std::string ToUtf8(OleStringView text);
// Also takes the generalized form of a lone surrogate (ED A0 80 for U+D800),
// which a parsed page message may hold.
OleString FromUtf8(std::string_view text);

}  // namespace varkel::host
