// The module's entry point. The runtime has constructed the module's objects
// (module.cpp: the resources, the factories, the device library binding)
// before this runs at load, and destroys them after it runs at unload.
#include "platform/com.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
