// PINs reach the host as call arguments, and the host does not tell PIN
// methods apart: every buffer that held a call's text or arguments is wiped
// before it is freed or reused.
#pragma once

#include <boost/json.hpp>
#include <string>

#include "platform/com.h"

namespace varkel::host {

// Zeroes the text's bytes and empties it.
void Wipe(std::string& text);
// Zeroes every string inside the value.
void Wipe(boost::json::value& value);
void Wipe(boost::json::array& values);
// Zeroes a BSTR's characters; the variant keeps its type.
void Wipe(VARIANT& value);

}  // namespace varkel::host
