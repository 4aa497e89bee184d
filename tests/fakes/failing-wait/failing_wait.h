// The failing-wait test device library: only PellWaitForDevEvent, and it
// always fails at once, as a library with no reader service behind it may.
// It notes when each wait was asked for. A test links it and names it in
// VARKEL_DEVICE_LIB.
#pragma once

#include "device/pell.h"

extern "C" {

PELL_EXPORT int FakeWaitCount();
// Milliseconds from wait `from` to wait `to` (counted from 0); -1 if either
// has not happened.
PELL_EXPORT long FakeWaitGapMs(int from, int to);
}
