#include "device/device_library.h"

#include <algorithm>

#include "platform/message_box.h"
#include "platform/string_resources.h"

namespace varkel {

// Plain state, set before any constructor runs.
HMODULE g_hDeviceLib = nullptr;
DeviceEntryPoints g_pell;
HANDLE g_hMonitorThread = nullptr;
std::atomic<int> g_monitorThreads{0};

namespace {

constexpr OLECHAR kFallbackName[] = OLESTR("PellCommand.dll");

template <class Slot>
void Resolve(Slot& slot, const char* name) {
  // Through void(*)(): Win32's FARPROC has a return type of its own.
  slot = reinterpret_cast<Slot>(reinterpret_cast<void (*)()>(GetProcAddress(g_hDeviceLib, name)));
}

}  // namespace

CDeviceLibrary::CDeviceLibrary() {
  OLECHAR name[kDeviceLibNameCapacity] = {};
  LoadStringW(IDS_DEVICE_LIB, name, kDeviceLibNameCapacity);
  const auto length = std::find(name, name + kDeviceLibNameCapacity, OLESTR('\0')) - name;
  if (length < 3) std::copy(std::begin(kFallbackName), std::end(kFallbackName), name);

  g_hDeviceLib = LoadLibraryExW(name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!g_hDeviceLib) {
    LogLoadFailure(name);
    MessageBoxW(nullptr, OLESTR("Load PellCommand dll file failed."), OLESTR("Error"),
                MB_OK | MB_ICONERROR);
  }
  Resolve(g_pell.PellWaitForDevEvent, "PellWaitForDevEvent");
  Resolve(g_pell.PellListReaders, "PellListReaders");
  Resolve(g_pell.PellGetDevState, "PellGetDevState");
  Resolve(g_pell.PellDisconnectDev, "PellDisconnectDev");
  Resolve(g_pell.PellTransmit, "PellTransmit");
  Resolve(g_pell.PellGetATR, "PellGetATR");
  Resolve(g_pell.PellConnectDev, "PellConnectDev");
  Resolve(g_pell.PellWatchDevEvents, "PellWatchDevEvents");
  Resolve(g_pell.PellReleaseDev, "PellReleaseDev");
  g_hMonitorThread = nullptr;
}

CDeviceLibrary::~CDeviceLibrary() {
  if (g_hMonitorThread) {
    CloseHandle(g_hMonitorThread);
    g_hMonitorThread = nullptr;
  }
  // A thread still waiting in the library at process exit would wake into
  // unmapped code; Win32 has ended it by now, a POSIX exit() has not.
  if (g_hDeviceLib && g_monitorThreads == 0) {
    FreeLibrary(g_hDeviceLib);
    g_hDeviceLib = nullptr;
  }
}

}  // namespace varkel
