// Which device library the control binds for this host, who chose it and
// whether it loads: logged at start, told to loopback clients in the
// greeting (field "device"), and checked by varkel doctor.
#pragma once

#include <boost/json/object.hpp>
#include <string>

namespace varkel::host {

struct DeviceReport {
  std::string name;      // as chosen: "libvarkel-pcsc.so", a path, "Ombrel.dll"
  std::string path;      // the file it resolves to ("" when none is found)
  std::string chosenBy;  // "flag" (--device), "setting" or "default"
  std::string setting;   // where the setting is (a variable or a file), for "setting"
  bool loads = false;
  std::string why;  // when it does not load
};

// device: what --device gave ("" for none); modulePath: the control module
// the library is looked for beside.
DeviceReport ReportDevice(const std::string& device, const std::string& modulePath);

// {"name":...,"path":...,"chosenBy":...,"loads":...} (and "error" when it
// does not load).
boost::json::object DeviceJson(const DeviceReport& report);

// "device library PATH (chosen by --device), loads" or "... does not load: WHY".
std::string DeviceLogLine(const DeviceReport& report);

}  // namespace varkel::host
