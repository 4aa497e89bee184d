// The events test device library: a test reports insertions and removals,
// monitor threads receive them through PellWaitForDevEvent. Every waiting
// thread sees every event reported after its first wait began (or after its
// PellWatchDevEvents), in order; an event reported while a thread is between
// two waits is not lost to it.
//
// A test links this library and names it in VARKEL_DEVICE_LIB, so the
// module's loader opens the very instance the test drives.
#pragma once

#include <cstdint>

#include "device/pell.h"

extern "C" {

// Reports an event to every thread that waits or has waited. A name of 200
// bytes or more reaches the wait without its terminator.
PELL_EXPORT void FakeEventsReport(const char* readerName, uint32_t code);
// Threads blocked in a wait now.
PELL_EXPORT int FakeEventsWaiting();
// Events handed out so far, counted once per thread that took one.
PELL_EXPORT long FakeEventsTaken();
// While held, a wait blocks before it takes its place in the events, as a
// monitor thread does that is slow to get there.
PELL_EXPORT void FakeEventsHoldWaits(bool hold);
// Waits, at most timeoutMs, until exactly `waiting` threads are blocked in a
// wait and `taken` events have been handed out.
PELL_EXPORT bool FakeEventsAwait(int waiting, long taken, int timeoutMs);
}
