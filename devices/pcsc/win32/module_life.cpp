// A thread cannot be joined under the loader lock, so a library whose
// watcher runs is never unloaded; at process end the thread is killed before
// the library's destructors run.
#include "module_life.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<bool> g_processEnding{false};

}  // namespace

namespace varkel::pcsc {

void KeepLoaded() {
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCSTR>(&KeepLoaded), &self);
}

bool ProcessEnding() {
  return g_processEnding.load();
}

}  // namespace varkel::pcsc

// Runs before the C++ runtime's destructors of this library.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) g_processEnding = true;
  return TRUE;
}
