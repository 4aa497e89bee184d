// Threads with Win32's handle semantics: closing a handle does not stop its thread.
#pragma once

#include "platform/com.h"

using HANDLE = struct ThreadObject*;
using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

// Starts a detached thread at once with the default stack size, running
// start(parameter); null on failure. Its result is not kept.
HANDLE CreateThread(LPTHREAD_START_ROUTINE start, void* parameter);
// Frees the handle only; the thread runs on. FALSE for a null handle.
BOOL CloseHandle(HANDLE handle);
// 0 gives up the rest of the time slice.
void Sleep(DWORD milliseconds);
