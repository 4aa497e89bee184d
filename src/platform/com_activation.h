// Class identifiers as text, and creating an object of a registered class.
// On Windows the real CoCreateInstance and registry. Here the registry file
// names the module ("InprocServer32"), which is loaded and asked for its
// class factory; loaded modules stay loaded for the life of the process.
#pragma once

#include <string>
#include <string_view>

#include "platform/com.h"

#ifndef _WIN32
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr HRESULT REGDB_E_READREGDB = HResult(0x80040150);
constexpr HRESULT CO_E_ERRORINDLL = HResult(0x800401F9);

// "{0A5CD42D-C6B2-4A61-8805-141CF195E5FA}": 38 characters and a zero; returns
// the characters written with the zero, 0 when max is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int max);
// The braced form only; CO_E_CLASSSTRING for anything else.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);

// CO_E_CLASSSTRING when the program identifier is not registered,
// REGDB_E_READREGDB when the registry cannot be read.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// REGDB_E_CLASSNOTREG when the class has no "InprocServer32",
// CO_E_DLLNOTFOUND when its module does not load, CO_E_ERRORINDLL when the
// module has no DllGetClassObject; else what the module answers.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID riid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object);
#endif

// What made the calling thread's last lookup or creation fail, for messages
// (the registry's or the loader's words); empty after a success, and always
// on Windows, which tells why by the HRESULT alone.
const char* LastActivationError();

namespace varkel {

// The braced upper-case form, as the registry holds class identifiers.
std::string GuidText(REFGUID guid);
#ifndef _WIN32
bool ParseGuid(std::string_view text, GUID& guid);
#endif

}  // namespace varkel
