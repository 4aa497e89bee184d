/*
 * Answers a host that asks whether the control may be scripted or loaded with data. Both methods
 * check through Exposes that the control hands out the interface, then sort it: IDispatch concerns
 * callers, the four persistence interfaces concern data. Nothing is stored, so the reported
 * options are fixed and a set request can only confirm them.
 */
#include "control/module.h"
#include "control/varkel_ctrl.h"

namespace varkel {

namespace {

bool IsPersistence(REFIID riid) {
  return riid == IID_IPersistPropertyBag || riid == IID_IPersistStreamInit ||
         riid == IID_IPersistStorage || riid == IID_IPersistMemory;
}

}  // namespace

// The control says it is safe for untrusted callers through IDispatch and
// for untrusted data through the persistence interfaces; the host is where
// callers are checked.
HRESULT STDMETHODCALLTYPE CVarkelCtrl::XObjectSafety::GetInterfaceSafetyOptions(REFIID riid,
                                                                                DWORD* supported,
                                                                                DWORD* enabled) {
  ModuleStateScope state;
  if (!supported || !enabled) return E_POINTER;
  *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  *enabled = 0;
  // Both outputs are written by now, so a caller that gets E_NOINTERFACE still finds the supported
  // bits filled in and enabled at zero.
  if (!outer_.Exposes(riid)) return E_NOINTERFACE;
  if (riid == IID_IDispatch) {
    *enabled = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    return S_OK;
  }
  if (IsPersistence(riid)) {
    *enabled = INTERFACESAFE_FOR_UNTRUSTED_DATA;
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::XObjectSafety::SetInterfaceSafetyOptions(REFIID riid,
                                                                                DWORD optionMask,
                                                                                DWORD enabled) {
  ModuleStateScope state;
  // An empty request succeeds before the interface is looked at, even for one the control does not
  // expose.
  if (optionMask == 0 && enabled == 0) return S_OK;
  if (!outer_.Exposes(riid)) return E_FAIL;
  if (riid == IID_IDispatch) {
    // Mask and value must both be exactly the caller bit: a request to clear it, with the mask set
    // and enabled 0, fails, and so does one that adds the data bit.
    return optionMask == INTERFACESAFE_FOR_UNTRUSTED_CALLER &&
                   enabled == INTERFACESAFE_FOR_UNTRUSTED_CALLER
               ? S_OK
               : E_FAIL;
  }
  if (IsPersistence(riid)) {
    return optionMask == INTERFACESAFE_FOR_UNTRUSTED_DATA &&
                   enabled == INTERFACESAFE_FOR_UNTRUSTED_DATA
               ? S_OK
               : E_FAIL;
  }
  return E_FAIL;
}

}  // namespace varkel
