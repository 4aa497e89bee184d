// The Win32 half of the platform: the real component object model and
// automation, with the few names of ours the shared code also uses.
#pragma once

#include <windows.h>
// After windows.h, whose types they use.
#include <exdisp.h>
#include <mshtml.h>
#include <objsafe.h>
#include <ocidl.h>
#include <ole2.h>
#include <oleauto.h>
#include <servprov.h>
#include <shlguid.h>

#include <cstdint>
#include <string>
#include <string_view>

using OleString = std::basic_string<OLECHAR>;
using OleStringView = std::basic_string_view<OLECHAR>;

// An HRESULT from its published hexadecimal value.
constexpr HRESULT HResult(uint32_t value) {
  return static_cast<HRESULT>(value);
}
