// The Win32 half of message boxes: the real, modal ones. A host that shows
// them to its pages sets a sink: a box raised on a thread that watches for
// boxes (the sink's own thread, and every apartment's) is handed to the sink
// as it opens, and answered OK at once.
#pragma once

#include <functional>

#include "platform/com.h"

using MessageBoxSink = std::function<void(OleStringView text, OleStringView caption, UINT type)>;

// Returns the sink that was set before; an empty sink lets boxes show again.
// The calling thread watches for boxes from now on.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);
// Starts (true) or ends watching for boxes on the calling thread.
void WatchThreadMessageBoxes(bool watch);
