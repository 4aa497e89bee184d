// The only symbols the module exports.
#pragma once

#include "platform/com.h"

#if defined(_WIN32)
// As the system headers declare them; Varkel.def exports them by name.
#define VARKEL_EXPORT STDAPI
#else
#define VARKEL_EXPORT extern "C" __attribute__((visibility("default"))) HRESULT
#endif

VARKEL_EXPORT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
VARKEL_EXPORT DllCanUnloadNow();
VARKEL_EXPORT DllRegisterServer();
VARKEL_EXPORT DllUnregisterServer();
