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
void Wipe(OleString& text);
// Zeroes every string inside the value.
void Wipe(boost::json::value& value);
void Wipe(boost::json::array& values);
// Zeroes a BSTR's characters; the variant keeps its type.
void Wipe(VARIANT& value);

// Makes room for `more` bytes at the end of text; a buffer it leaves behind
// is wiped first, as a growing string would not.
void Reserve(std::string& text, size_t more);
// Empties text and, past `keep` bytes of capacity, gives its (wiped) buffer
// back, so a page's one large message does not stay its cost.
void WipeAndShrink(std::string& text, size_t keep);
// The buffer a page's message is read into keeps this much between messages.
constexpr size_t kTypicalMessage = 4 * 1024;

// Storage that zeroes each block before it is freed: parsed messages live in
// it, the parser's own buffers included.
boost::json::storage_ptr WipingStorage();

}  // namespace varkel::host
