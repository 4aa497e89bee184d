// The Win32 half of library loading: the real loader, and the two module
// references the shared code takes by address.
#pragma once

#include <string>

#include "platform/com.h"

// The full path (UTF-8) of the loaded module that holds address; empty when
// it cannot be told.
std::string ModulePathOf(const void* address);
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
