// The Win32 half of property pages: the real page contract and property
// frame (ocidl.h, olectl.h).
#pragma once

#include "platform/com.h"
// After com.h, whose types it uses.
#include <olectl.h>
