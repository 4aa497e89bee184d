// Where the module and the device library are found on Windows: the
// control by its registered program identifier (or a module beside the
// program), the device library as the module's string 3 names it.
#include <windows.h>

#include "control/identifiers.h"
#include "host/device_report.h"
#include "host/module_client.h"
#include "host/variant_json.h"
#include "platform/library.h"

namespace varkel::host {

bool SelectDevice(const std::string& device, std::string* error) {
  if (error) {
    *error = "--device " + device +
             ": on Windows the control loads Ombrel.dll from its own folder, else as the system "
             "finds it; put the device library there";
  }
  return false;
}

std::string SelectedDevice() {
  return {};
}

std::string DefaultModulePath() {
  const std::string program = ModulePathOf(reinterpret_cast<const void*>(&DefaultModulePath));
  const auto slash = program.find_last_of("\\/");
  return (slash == std::string::npos ? std::string(".") : program.substr(0, slash)) +
         "\\Varkel.dll";
}

// The control binds Ombrel.dll as it loads; the one it found is the one
// this process holds. Asked after the control's module is loaded.
DeviceReport ReportDevice(const std::string&, const std::string&) {
  DeviceReport report;
  report.name = "Ombrel.dll";
  report.chosenBy = "default";
  HMODULE held = GetModuleHandleW(L"Ombrel.dll");
  HMODULE loaded = held ? nullptr : LoadLibraryW(L"Ombrel.dll");
  if (HMODULE library = held ? held : loaded) {
    wchar_t path[MAX_PATH];
    if (GetModuleFileNameW(library, path, MAX_PATH)) report.path = ToUtf8(path);
    report.loads = GetProcAddress(library, "PellGetATR") != nullptr;
    if (!report.loads) report.why = "it is no device library: no PellGetATR";
  } else {
    report.why = "not found beside Varkel.dll nor where Windows looks (error " +
                 std::to_string(GetLastError()) + ")";
  }
  if (loaded) FreeLibrary(loaded);
  return report;
}

std::string DefaultProgId() {
  return ToUtf8(kControlProgId);
}

}  // namespace varkel::host
