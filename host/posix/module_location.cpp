// Where the module and the device libraries are found on this platform.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "control/identifiers.h"
#include "host/device_report.h"
#include "host/module_client.h"
#include "platform/codepage.h"
#include "platform/library.h"
#include "platform/string_resources.h"

namespace varkel::host {

namespace {

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string s(path, static_cast<size_t>(n));
  return s.substr(0, s.rfind('/'));
}

}  // namespace

bool SelectDevice(const std::string& device, std::string*) {
  std::string lib = device;
  if (device == "sim" || device == "pcsc") lib = "libvarkel-" + device + ".so";
  setenv("VARKEL_DEVICE_LIB", lib.c_str(), 1);
  return true;
}

std::string SelectedDevice() {
  const char* lib = std::getenv("VARKEL_DEVICE_LIB");
  if (!lib) return {};
  const std::string_view name(lib);
  for (const char* device : {"sim", "pcsc"}) {
    if (name == "libvarkel-" + std::string(device) + ".so") return device;
  }
  return lib;
}

std::string DefaultModulePath() {
  // In the build tree the module is beside the program; installed, in our
  // library folder.
  const std::string beside = ProgramFolder() + "/libvarkel.so";
  if (access(beside.c_str(), F_OK) == 0) return beside;
  return std::string(InstalledLibraryFolder()) + "/libvarkel.so";
}

// As the module binds it: string 3, or the setting that overrides it,
// looked for beside the module, then in the installation's folder.
DeviceReport ReportDevice(const std::string& device, const std::string& modulePath) {
  DeviceReport report;
  const auto setting = FindSetting(kDeviceLibSetting);
  const std::string name = setting ? setting->value : ToAnsi(kDefaultDeviceLib, CP_UTF8);
  report.chosenBy = !device.empty() ? "flag" : setting ? "setting" : "default";
  if (setting && device.empty()) report.setting = setting->from;
  // Ours by their short names, as --device takes them and pages read them.
  report.name = name;
  for (const char* ours : {"sim", "pcsc"}) {
    if (name == "libvarkel-" + std::string(ours) + ".so") report.name = ours;
  }
  const auto slash = modulePath.rfind('/');
  report.path = LibraryFileFor(
      name, slash == std::string::npos ? std::string(".") : modulePath.substr(0, slash));
  void* library = dlopen(report.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    report.why = why ? why : "it cannot be loaded";
    return report;
  }
  for (const char* entry :
       {"PellListReaders", "PellGetDevState", "PellConnectDev", "PellDisconnectDev", "PellTransmit",
        "PellGetATR", "PellWaitForDevEvent"}) {
    if (!dlsym(library, entry)) {
      report.why = "it is no device library: no " + std::string(entry);
      break;
    }
  }
  dlclose(library);
  report.loads = report.why.empty();
  return report;
}

std::string DefaultProgId() {
  return {};
}

}  // namespace varkel::host
