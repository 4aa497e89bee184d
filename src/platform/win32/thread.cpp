#include "platform/thread.h"

#include <new>

#include "platform/library.h"

namespace {

struct ThreadStartup {
  ThreadStart start;
  void* parameter;
};

// Set by FreeLibraryWhenThreadEnds on a thread of ours; null elsewhere.
thread_local HMODULE* t_releaseAtEnd = nullptr;

DWORD WINAPI Trampoline(void* raw) {
  const ThreadStartup startup = *static_cast<ThreadStartup*>(raw);
  delete static_cast<ThreadStartup*>(raw);
  HMODULE release = nullptr;
  t_releaseAtEnd = &release;
  const DWORD result = startup.start(startup.parameter);
  t_releaseAtEnd = nullptr;
  // The release may unload this very code: kernel32 frees and ends the
  // thread without returning here.
  if (release) FreeLibraryAndExitThread(release, result);
  return result;
}

}  // namespace

HANDLE CreateThread(ThreadStart start, void* parameter) {
  if (!start) return nullptr;
  auto* startup = new (std::nothrow) ThreadStartup{start, parameter};
  if (!startup) return nullptr;
  HANDLE thread = ::CreateThread(nullptr, 0, &Trampoline, startup, 0, nullptr);
  if (!thread) delete startup;
  return thread;
}

BOOL FreeLibraryWhenThreadEnds(HMODULE module) {
  if (!module || !t_releaseAtEnd || *t_releaseAtEnd) return FALSE;
  *t_releaseAtEnd = module;
  return TRUE;
}
