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
  return {.name = name, .vt = VT_BSTR, .declaredVt = VT_BSTR, .declaredByRef = false};
}
constexpr MethodParam Integer(const OLECHAR* name) {
  return {.name = name, .vt = VT_I4, .declaredVt = VT_I4, .declaredByRef = false};
}

// The method itself never reads it; the type library declares it a pointer
// to an unsigned 32-bit integer while the dispatch takes any value as text.
constexpr MethodParam kGetDevStateParams[] = {
    {.name = OLESTR("pdwState"), .vt = VT_BSTR, .declaredVt = VT_UI4, .declaredByRef = true}};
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

const MethodEntry kMethods[] = {
    {.name = OLESTR("StartMonitor"),
     .dispid = 1,
     .params = kStartMonitorParams,
     .moduleStateSwitch = true,
     .cardWork = false,
     .invoke = [](CVarkelCtrl& c,
                  const VARIANT* a) { return StartMonitor(c.Link(), a[0].bstrVal); }},
    {.name = OLESTR("OpenDevice"),
     .dispid = 2,
     .params = kOpenDeviceParams,
     .moduleStateSwitch = false,
     .cardWork = true,
     .invoke = [](CVarkelCtrl& c, const VARIANT* a) { return card::OpenDevice(a[0].lVal, &c); }},
    {.name = OLESTR("CloseDevice"),
     .dispid = 3,
     .params = kHandleParams,
     .moduleStateSwitch = false,
     .cardWork = true,
     .invoke = [](CVarkelCtrl&, const VARIANT* a) { return card::CloseDevice(a[0].lVal); }},
    {.name = OLESTR("GetDevState"),
     .dispid = 4,
     .params = kGetDevStateParams,
     .moduleStateSwitch = false,
     .cardWork = true,
     .invoke = [](CVarkelCtrl&, const VARIANT* a) { return card::GetDevState(a[0].bstrVal); }},
    {.name = OLESTR("VerifyUserPin"),
     .dispid = 5,
     .params = kVerifyUserPinParams,
     .moduleStateSwitch = false,
     .cardWork = true,
     .invoke = [](CVarkelCtrl&,
                  const VARIANT* a) { return VerifyUserPin(a[0].lVal, a[1].bstrVal); }},
    {.name = OLESTR("UnLockUserPin"),
     .dispid = 6,
     .params = kUnLockUserPinParams,
     .moduleStateSwitch = false,
     .cardWork = true,
     .invoke = [](CVarkelCtrl&,
                  const VARIANT* a) { return UnLockUserPin(a[0].bstrVal, a[1].bstrVal); }},
    {.name = OLESTR("GetUserName"),
     .dispid = 7,
     .params = kHandleParams,
     .moduleStateSwitch = false,
     .cardWork = true,
     .invoke = [](CVarkelCtrl&, const VARIANT* a) { return card::GetUserName(a[0].lVal); }},
    {.name = OLESTR("ChangeUserPin"),
     .dispid = 8,
     .params = kChangeUserPinParams,
     .moduleStateSwitch = false,
     .cardWork = true,
     .invoke =
         [](CVarkelCtrl&, const VARIANT* a) {
           return ChangeUserPin(a[0].lVal, a[1].bstrVal, a[2].bstrVal);
         }},
    {.name = OLESTR("ReadFileEx"),
     .dispid = 10,
     .params = {},
     .moduleStateSwitch = true,
     .cardWork = true,
     .invoke = [](CVarkelCtrl&, const VARIANT*) { return card::ReadFileEx(); }},
    {.name = OLESTR("OrvSHA1"),
     .dispid = 9,
     .params = kOrvSHA1Params,
     .moduleStateSwitch = true,
     .cardWork = false,
     .invoke = [](CVarkelCtrl&, const VARIANT* a) { return OrvSHA1(a[0].bstrVal, a[1].lVal); }},
    // Takes the card lock itself, after its wait.
    {.name = OLESTR("OrvCrypt"),
     .dispid = 11,
     .params = kOrvCryptParams,
     .moduleStateSwitch = true,
     .cardWork = false,
     .invoke =
         [](CVarkelCtrl&, const VARIANT* a) {
           return OrvCrypt(a[0].lVal, a[1].lVal, a[2].lVal, a[3].bstrVal, a[4].lVal);
         }},
    {.name = OLESTR("GetLibVersion"),
     .dispid = 12,
     .params = {},
     .moduleStateSwitch = true,
     .cardWork = false,
     .invoke = [](CVarkelCtrl&, const VARIANT*) { return GetLibVersion(); }},
};

// Folds ASCII letters only, whatever the locale: 'g' (0x67) becomes 'G' (0x47), and other
// characters stay as they are.
OLECHAR Fold(OLECHAR c) {
  return c >= OLESTR('a') && c <= OLESTR('z') ? static_cast<OLECHAR>(c - 32) : c;
}

}  // namespace

std::span<const MethodEntry> MethodTable() {
  // The span views a static array, so it and the entries' addresses stay valid while the module is
  // loaded.
  return kMethods;
}

const MethodEntry* FindMethod(DISPID dispid) {
  // DISPIDs are compared one by one, so table order does not matter: 10 stands before 9. A DISPID
  // used twice would reach only its first entry.
  for (const MethodEntry& m : kMethods) {
    if (m.dispid == dispid) return &m;
  }
  return nullptr;
}

const MethodEntry* FindMethod(OleStringView name) {
  for (const MethodEntry& m : kMethods) {
    const OleStringView n = m.name;
    // Both sides are folded and the lengths must match: "opendevice" finds OpenDevice, "Open"
    // finds nothing. Two names differing only in case would therefore collide, and the earlier
    // entry would win.
    if (std::ranges::equal(n, name, {}, Fold, Fold)) return &m;
  }
  return nullptr;
}

}  // namespace varkel
