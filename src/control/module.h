// Module-wide state that is not a subsystem's own.
#pragma once

#include <atomic>

#include "device/device_library.h"

namespace varkel {

// Binds the device library when the module loads, after the module's resources.
extern CDeviceLibrary g_deviceLibrary;

// Live objects and server locks, for DllCanUnloadNow.
extern std::atomic<long> g_objectCount;
extern std::atomic<long> g_lockCount;

// The module-state switch: while one is alive on a thread, the framework
// finds this module's resources and state there.
class ModuleStateScope {
 public:
  ModuleStateScope();
  ~ModuleStateScope();
  ModuleStateScope(const ModuleStateScope&) = delete;
  ModuleStateScope& operator=(const ModuleStateScope&) = delete;
  // Whether the calling thread is inside the switch.
  static bool Active();

 private:
  bool previous_;
};

}  // namespace varkel
