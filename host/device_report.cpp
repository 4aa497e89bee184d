/*
 * Formats one finished device report twice, as JSON for pages and as a log line, without looking
 * anything up.
 */
#include "host/device_report.h"

namespace varkel::host {

boost::json::object DeviceJson(const DeviceReport& report) {
  boost::json::object device{{"name", report.name},
                             {"path", report.path},
                             {"chosenBy", report.chosenBy},
                             {"loads", report.loads}};
  // The key is absent when the library loads, so its presence alone marks a failure.
  if (!report.loads) device["error"] = report.why;
  return device;
}

std::string DeviceLogLine(const DeviceReport& report) {
  // A value other than "flag" and "setting" reads as the built-in name.
  const std::string by = report.chosenBy == "flag"      ? "--device"
                         : report.chosenBy == "setting" ? "the setting " + report.setting
                                                        : "the module's built-in name";
  // With no file found, the name as chosen stands in for the path.
  std::string line = "device library " + (report.path.empty() ? report.name : report.path) +
                     " (chosen by " + by + ")";
  return line + (report.loads ? ", loads" : ", does not load: " + report.why);
}

}  // namespace varkel::host
