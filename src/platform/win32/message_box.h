// The Win32 half of message boxes: the real, modal ones.
#pragma once

#include "platform/com.h"
