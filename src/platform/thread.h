// Threads with Win32's handle semantics, started the short way the shared
// code starts them: closing a handle does not stop its thread.
#pragma once

#include "platform/com.h"

#ifndef _WIN32
using HANDLE = struct ThreadObject*;

// Frees the handle only; the thread runs on. FALSE for a null handle.
BOOL CloseHandle(HANDLE handle);
// 0 gives up the rest of the time slice.
void Sleep(DWORD milliseconds);
#endif

using ThreadStart = DWORD (*)(void* parameter);

// Starts a thread at once with the default stack size, running
// start(parameter); null on failure. Its result is not kept.
HANDLE CreateThread(ThreadStart start, void* parameter);
