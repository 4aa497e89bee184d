// The checks of varkel doctor that look past this process: the running host
// (doctor_host.cpp) and the browsers' way to it through the extension
// (doctor_extension.cpp).
#pragma once

#include <boost/json.hpp>
#include <optional>
#include <string>

#include "doctor_report.h"
#include "host/device_report.h"
#include "host/server/allowlist.h"

namespace varkel::cli {

// What the running host says of itself.
struct RunningHost {
  bool answers = false;                    // it greets as a varkel host
  std::optional<host::Allowlist> origins;  // from its /status
};

// The host answers as varkel.js expects and carries a call; its device
// library (as its greeting tells it) against the one the settings name now;
// the key through the host (GetDevState, OpenDevice). keyHere: whether this
// process found a key through its own device library.
RunningHost CheckHost(const std::string& address, const host::DeviceReport& here, bool keyHere,
                      Report& report);

// The origins the running host allows and refuses, and by whom, against the
// settings files now; origin (when given) tried for real, as its page would.
void CheckOrigins(const std::string& address, const RunningHost& running, const std::string& origin,
                  Report& report);

// The extension's way: each browser's native host manifest, and the
// administrator's policies (force-install, the managed allowlist) where they
// can be read; origins the extension lets through that the host refuses.
void CheckExtension(const RunningHost& running, const std::string& origin, Report& report);

}  // namespace varkel::cli
