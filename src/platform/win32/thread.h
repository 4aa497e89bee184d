// The Win32 half of threads: the real ones, started the short way the
// shared code starts them.
#pragma once

#include "platform/com.h"

using ThreadStart = DWORD (*)(void* parameter);

// Starts a thread at once with the default stack size, running
// start(parameter); null on failure. Closing the handle does not stop it.
HANDLE CreateThread(ThreadStart start, void* parameter);
