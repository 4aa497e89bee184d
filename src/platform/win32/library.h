// The Win32 half of library loading: the real loader, with the POSIX half's
// rule for a bare name, and the module handles and references the shared code
// takes by address.
#pragma once

#include <string>

#include "platform/com.h"

// The full path (UTF-8) of the loaded module that holds address; empty when
// it cannot be told.
std::string ModulePathOf(const void* address);
// The module that holds address, without a reference of its own; null when
// none does.
HMODULE ModuleHandleOf(const void* address);
// One more reference on the module that holds this address; null when none
// does.
HMODULE LoadLibraryOfAddress(const void* address);
// For a thread made by CreateThread(start, parameter): the reference is
// released as the thread ends, by FreeLibraryAndExitThread once start has
// returned, so none of the module's code runs after it. At most one per
// thread; FALSE on any other thread.
BOOL FreeLibraryWhenThreadEnds(HMODULE module);
// The system's words for this thread's last failure of LoadLibraryExW or
// GetProcAddress, for messages.
const char* LastLoadError();
// Tells the debugger's log which library failed to load and why, for a
// failure whose message box says neither.
void LogLoadFailure(LPCWSTR name);

namespace varkel {

// The shared code's loader (it hides the real one there). As in the POSIX
// half, a bare name is looked for beside the module that holds this code
// first, where the installation puts its device library; then as the real
// loader looks. A name with a folder is the real loader's alone.
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);

}  // namespace varkel
