// The Win32 half of string tables: the module's own .rc strings, read the
// short way the shared code reads them.
#pragma once

#include "platform/com.h"

// LoadStringW on the module that holds this code.
int LoadStringW(UINT id, LPOLESTR buffer, int capacity);
