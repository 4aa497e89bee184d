#include "control/method_table.h"

#include <algorithm>

#include "card/cipher_methods.h"
#include "card/file_methods.h"
#include "card/session_methods.h"
#include "control/varkel_ctrl.h"
#include "control/version.h"
#include "crypto/digest_methods.h"
#include "device/monitor.h"
#include "pin/pin_methods.h"

namespace varkel {

namespace {

constexpr MethodParam String(const OLECHAR* name) {
  return {name, VT_BSTR, VT_BSTR, false};
}
constexpr MethodParam Integer(const OLECHAR* name) {
  return {name, VT_I4, VT_I4, false};
}

// The method itself never reads it; the type library declares it a pointer
// to an unsigned 32-bit integer while the dispatch takes any value as text.
constexpr MethodParam kGetDevStateParams[] = {{OLESTR("pdwState"), VT_BSTR, VT_UI4, true}};
constexpr MethodParam kStartMonitorParams[] = {String(OLESTR("strReserved"))};
constexpr MethodParam kOpenDeviceParams[] = {Integer(OLESTR("lDevNo"))};
constexpr MethodParam kHandleParams[] = {Integer(OLESTR("hCard"))};
constexpr MethodParam kVerifyUserPinParams[] = {Integer(OLESTR("hCard")),
                                                String(OLESTR("bstrPin"))};
constexpr MethodParam kUnLockUserPinParams[] = {String(OLESTR("bstrSoPin")),
                                                String(OLESTR("bstrUserPin"))};
constexpr MethodParam kChangeUserPinParams[] = {
    Integer(OLESTR("hCard")), String(OLESTR("bstrOldPin")), String(OLESTR("bstrNewPin"))};
constexpr MethodParam kOrvSHA1Params[] = {String(OLESTR("bstrInData")),
                                          Integer(OLESTR("lInDataLen"))};
constexpr MethodParam kOrvCryptParams[] = {
    Integer(OLESTR("hCard")), Integer(OLESTR("lAlgID")), Integer(OLESTR("lCryptMode")),
    String(OLESTR("bstrInData")), Integer(OLESTR("lInDataLen"))};

// name, DISPID, params, module-state switch, card work, invoker
const MethodEntry kMethods[] = {
    {OLESTR("StartMonitor"), 1, kStartMonitorParams, true, false,
     [](CVarkelCtrl& c, const VARIANT* a) { return StartMonitor(c.Link(), a[0].bstrVal); }},
    {OLESTR("OpenDevice"), 2, kOpenDeviceParams, false, true,
     [](CVarkelCtrl& c, const VARIANT* a) { return card::OpenDevice(a[0].lVal, &c); }},
    {OLESTR("CloseDevice"), 3, kHandleParams, false, true,
     [](CVarkelCtrl&, const VARIANT* a) { return card::CloseDevice(a[0].lVal); }},
    {OLESTR("GetDevState"), 4, kGetDevStateParams, false, true,
     [](CVarkelCtrl&, const VARIANT* a) { return card::GetDevState(a[0].bstrVal); }},
    {OLESTR("VerifyUserPin"), 5, kVerifyUserPinParams, false, true,
     [](CVarkelCtrl&, const VARIANT* a) { return VerifyUserPin(a[0].lVal, a[1].bstrVal); }},
    {OLESTR("UnLockUserPin"), 6, kUnLockUserPinParams, false, true,
     [](CVarkelCtrl&, const VARIANT* a) { return UnLockUserPin(a[0].bstrVal, a[1].bstrVal); }},
    {OLESTR("GetUserName"), 7, kHandleParams, false, true,
     [](CVarkelCtrl&, const VARIANT* a) { return card::GetUserName(a[0].lVal); }},
    {OLESTR("ChangeUserPin"), 8, kChangeUserPinParams, false, true,
     [](CVarkelCtrl&, const VARIANT* a) {
       return ChangeUserPin(a[0].lVal, a[1].bstrVal, a[2].bstrVal);
     }},
    {OLESTR("ReadFileEx"),
     10,
     {},
     true,
     true,
     [](CVarkelCtrl&, const VARIANT*) { return card::ReadFileEx(); }},
    {OLESTR("OrvSHA1"), 9, kOrvSHA1Params, true, false,
     [](CVarkelCtrl&, const VARIANT* a) { return OrvSHA1(a[0].bstrVal, a[1].lVal); }},
    // Takes the card lock itself, after its wait.
    {OLESTR("OrvCrypt"), 11, kOrvCryptParams, true, false,
     [](CVarkelCtrl&, const VARIANT* a) {
       return OrvCrypt(a[0].lVal, a[1].lVal, a[2].lVal, a[3].bstrVal, a[4].lVal);
     }},
    {OLESTR("GetLibVersion"),
     12,
     {},
     true,
     false,
     [](CVarkelCtrl&, const VARIANT*) { return GetLibVersion(); }},
};

OLECHAR Fold(OLECHAR c) {
  return c >= OLESTR('a') && c <= OLESTR('z') ? static_cast<OLECHAR>(c - 32) : c;
}

}  // namespace

std::span<const MethodEntry> MethodTable() {
  return kMethods;
}

const MethodEntry* FindMethod(DISPID dispid) {
  for (const MethodEntry& m : kMethods) {
    if (m.dispid == dispid) return &m;
  }
  return nullptr;
}

const MethodEntry* FindMethod(OleStringView name) {
  for (const MethodEntry& m : kMethods) {
    const OleStringView n = m.name;
    if (std::ranges::equal(n, name, {}, Fold, Fold)) return &m;
  }
  return nullptr;
}

}  // namespace varkel
