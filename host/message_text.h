// The JSON text of a page's message: parsed into storage that is wiped, with
// an escaped lone surrogate ("\ud800") kept, as a page's string may hold one;
// and the id of a message that is no call, when it can still be read.
#pragma once

#include <boost/json.hpp>
#include <string_view>

namespace varkel::host {

// Parses text into WipingStorage(). A lone surrogate escape becomes its
// generalized UTF-8 form (ED A0 80 for \ud800), which FromUtf8 turns back
// into the one UTF-16 unit; the text must otherwise be well-formed UTF-8.
boost::json::value ParseMessageText(std::string_view text, boost::json::error_code& ec);

// The top-level "id" of a message, read as far as the text allows (it may
// be malformed or cut short); null when there is none or it is no number or
// string.
boost::json::value FindMessageId(std::string_view text);

}  // namespace varkel::host
