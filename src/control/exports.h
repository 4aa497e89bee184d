// The only symbols the module exports.
#pragma once

#include "platform/com.h"

// C linkage keeps the names unmangled so that they can be looked up by name; default visibility
// exports them even when the build hides symbols.
#define VARKEL_EXPORT extern "C" __attribute__((visibility("default")))

VARKEL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
VARKEL_EXPORT HRESULT DllCanUnloadNow();
VARKEL_EXPORT HRESULT DllRegisterServer();
VARKEL_EXPORT HRESULT DllUnregisterServer();
