// Run-time library loading on dlopen/dlsym.
#pragma once

#include <string>

#include "platform/com.h"

using HMODULE = void*;
using FARPROC = void (*)();

// When the name holds a path, the libraries it depends on are looked for in
// its own folder first.
constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 8;

// A name with a slash is loaded from that path; a bare name is looked for in
// the folder of the module that calls this, then on the system's search path.
HMODULE LoadLibraryExW(LPCOLESTR name, void* reserved, DWORD flags);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
// The full path of the loaded file (module or program) that holds address;
// empty when it cannot be told.
std::string ModulePathOf(const void* address);
// The text of the last loading failure on this thread (dlerror's), for messages.
const char* LastLoadError();
