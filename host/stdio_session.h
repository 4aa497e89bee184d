// One page on a pair of streams, one JSON object a line: `varkel session`
// and `varkel-host --stdio`.
#pragma once

#include <iosfwd>

#include "host/page_session.h"

namespace varkel::host {

// Serves one page until the input ends; calls already received still run and
// are answered. Returns the process exit status: 0, or 1 when the page was
// refused.
int ServeStdio(PageHost& host, std::istream& in, std::ostream& out);

}  // namespace varkel::host
