// Message boxes go to a sink: stderr by default; a host records them and shows
// them to its pages. A box never blocks.
#pragma once

#include <functional>
#include <string_view>

#include "platform/com.h"

using HWND = struct WindowObject*;

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONERROR = 0x10;
constexpr int IDOK = 1;

using MessageBoxSink =
    std::function<void(std::u16string_view text, std::u16string_view caption, UINT type)>;

// Returns the sink that was set before; an empty sink restores stderr.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);
int MessageBoxW(HWND owner, LPCOLESTR text, LPCOLESTR caption, UINT type);
