// Where the module and the device libraries are found on this platform.
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "host/module_client.h"
#include "platform/library.h"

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

std::string DefaultProgId() {
  return {};
}

}  // namespace varkel::host
