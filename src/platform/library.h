// Run-time library loading: the real loader on Windows, dlopen/dlsym here.
// A bare name is looked for beside the module that holds this code first,
// where the installation puts its device library; a name with a folder is
// loaded from there.
#pragma once

#include <string>

#include "platform/com.h"

#ifndef _WIN32
using HMODULE = void*;
using FARPROC = void (*)();

// When the library is opened from a folder, the libraries it depends on (and
// theirs) are looked for in that folder first.
constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 8;

// A name with a slash is loaded from that path; a bare name is looked for in
// the folder of the module that calls this, then in the installation's
// library folder (/usr/lib/<triplet>/varkel), then on the system's search
// path. The name is UTF-8 on disk. Without LOAD_WITH_ALTERED_SEARCH_PATH the
// library's own dependencies are found through its run path and the system's
// search path only. Null on failure.
HMODULE LoadLibraryExW(LPCOLESTR name, void* reserved, DWORD flags);
// The file LoadLibraryExW opens for name when called from a module in
// callerFolder: a path, or the bare name when the system's search decides.
std::string LibraryFileFor(const std::string& name, const std::string& callerFolder);
// The installation's folder of our libraries.
const char* InstalledLibraryFolder();
// Null when the library has no such export.
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
#else
namespace varkel {

// The shared code's loader (it hides the real one there). As in the POSIX
// half, a bare name is looked for beside the module that holds this code
// first; then as the real loader looks. A name with a folder is the real
// loader's alone.
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);

}  // namespace varkel

// The module that holds address, without a reference of its own; null when
// none does.
HMODULE ModuleHandleOf(const void* address);
#endif

// The full path (UTF-8) of the loaded file (module or program) that holds
// address; empty when it cannot be told.
std::string ModulePathOf(const void* address);
// One more reference on the loaded module that holds this address; null when
// none does.
HMODULE LoadLibraryOfAddress(const void* address);
// Releases the reference once the calling thread has ended, after the last of
// its own code has returned: a thread can so hold the module it runs in (Win32
// ends such a thread with FreeLibraryAndExitThread, and so takes only threads
// made by CreateThread(start, parameter): FALSE on any other). At most one
// per thread. Called early in the thread's life: on POSIX a thread that ends
// once the process has begun to exit releases nothing (exit is then running
// the module's destructors), and that is told apart only for modules loaded
// before this call.
BOOL FreeLibraryWhenThreadEnds(HMODULE module);
// The text of this thread's last failure of LoadLibraryExW or GetProcAddress
// (dlerror's, or the system's words), for messages. Empty when nothing
// failed yet.
const char* LastLoadError();
// Writes which library failed to load and why, for a failure whose message
// box says neither: to stderr (a host's log), on Windows to the debugger's log.
void LogLoadFailure(LPCOLESTR name);
