// Binds the device library once per process, when the module loads, and
// releases it when the module unloads.
#pragma once

#include <atomic>

#include "device/pell.h"
#include "platform/library.h"
#include "platform/thread.h"

namespace varkel {

// One slot per export, named after it; null when the export was not found.
struct DeviceEntryPoints {
  decltype(&::PellWaitForDevEvent) PellWaitForDevEvent = nullptr;
  decltype(&::PellListReaders) PellListReaders = nullptr;
  decltype(&::PellGetDevState) PellGetDevState = nullptr;
  decltype(&::PellDisconnectDev) PellDisconnectDev = nullptr;
  decltype(&::PellTransmit) PellTransmit = nullptr;
  decltype(&::PellGetATR) PellGetATR = nullptr;
  decltype(&::PellConnectDev) PellConnectDev = nullptr;
  decltype(&::PellWatchDevEvents) PellWatchDevEvents = nullptr;  // optional
  decltype(&::PellReleaseDev) PellReleaseDev = nullptr;          // optional
};

// Written by the binding, read-only afterwards.
extern HMODULE g_hDeviceLib;
extern DeviceEntryPoints g_pell;
// The most recently started monitor thread.
extern HANDLE g_hMonitorThread;
// Monitor threads started and not yet ended: each may be inside the device
// library. One runs at unload only when the process is exiting (a running
// thread holds the module), and the library then stays loaded under it.
extern std::atomic<int> g_monitorThreads;

// Size of the name area, in wide characters.
constexpr int kDeviceLibNameCapacity = 260;
// String resource that names the device library file.
constexpr UINT IDS_DEVICE_LIB = 3;

class CDeviceLibrary {
 public:
  CDeviceLibrary();
  ~CDeviceLibrary();
  CDeviceLibrary(const CDeviceLibrary&) = delete;
  CDeviceLibrary& operator=(const CDeviceLibrary&) = delete;
};

}  // namespace varkel
