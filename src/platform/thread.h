// Threads with Win32's handle semantics: closing a handle does not stop its thread.
#pragma once

#include "platform/com.h"

using HANDLE = struct ThreadObject*;
using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

// Starts a thread at once with the default stack size; null on failure.
HANDLE CreateThread(LPTHREAD_START_ROUTINE start, void* parameter);
BOOL CloseHandle(HANDLE handle);
void Sleep(DWORD milliseconds);
