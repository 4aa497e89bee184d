// Message boxes. Here they go to a sink, stderr by default, and never block.
// On Windows they are the real, modal ones; a box raised on a thread that
// watches for boxes (the sink's own thread, and every apartment's) is handed
// to the sink as it opens, and answered OK at once. A host records them and
// shows them to its pages.
#pragma once

#include <functional>
#include <string_view>

#include "platform/com.h"

#ifndef _WIN32
using HWND = struct WindowObject*;

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONERROR = 0x10;
constexpr int IDOK = 1;

int MessageBoxW(HWND owner, LPCOLESTR text, LPCOLESTR caption, UINT type);
#endif

using MessageBoxSink = std::function<void(OleStringView text, OleStringView caption, UINT type)>;

// Returns the sink that was set before; an empty sink restores stderr here
// and lets boxes show again on Windows, where the calling thread watches for
// boxes from now on.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);

#ifdef _WIN32
// Starts (true) or ends watching for boxes on the calling thread.
void WatchThreadMessageBoxes(bool watch);
#endif
