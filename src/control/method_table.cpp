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

constexpr MethodParam String(const char16_t* name) {
  return {name, VT_BSTR, VT_BSTR, false};
}
constexpr MethodParam Integer(const char16_t* name) {
  return {name, VT_I4, VT_I4, false};
}

// The method itself never reads it; the type library declares it a pointer
// to an unsigned 32-bit integer while the dispatch takes any value as text.
constexpr MethodParam kGetDevStateParams[] = {{u"pdwState", VT_BSTR, VT_UI4, true}};
constexpr MethodParam kStartMonitorParams[] = {String(u"strReserved")};
constexpr MethodParam kOpenDeviceParams[] = {Integer(u"lDevNo")};
constexpr MethodParam kHandleParams[] = {Integer(u"hCard")};
constexpr MethodParam kVerifyUserPinParams[] = {Integer(u"hCard"), String(u"bstrPin")};
constexpr MethodParam kUnLockUserPinParams[] = {String(u"bstrSoPin"), String(u"bstrUserPin")};
constexpr MethodParam kChangeUserPinParams[] = {Integer(u"hCard"), String(u"bstrOldPin"),
                                                String(u"bstrNewPin")};
constexpr MethodParam kOrvSHA1Params[] = {String(u"bstrInData"), Integer(u"lInDataLen")};
constexpr MethodParam kOrvCryptParams[] = {Integer(u"hCard"), Integer(u"lAlgID"),
                                           Integer(u"lCryptMode"), String(u"bstrInData"),
                                           Integer(u"lInDataLen")};

// name, DISPID, params, module-state switch, card work, invoker
const MethodEntry kMethods[] = {
    {u"StartMonitor", 1, kStartMonitorParams, true, false,
     [](CVarkelCtrl& c, const VARIANT* a) { return StartMonitor(c.Link(), a[0].bstrVal); }},
    {u"OpenDevice", 2, kOpenDeviceParams, false, true,
     [](CVarkelCtrl&, const VARIANT* a) { return card::OpenDevice(a[0].lVal); }},
    {u"CloseDevice", 3, kHandleParams, false, true,
     [](CVarkelCtrl&, const VARIANT* a) { return card::CloseDevice(a[0].lVal); }},
    {u"GetDevState", 4, kGetDevStateParams, false, true,
     [](CVarkelCtrl&, const VARIANT* a) { return card::GetDevState(a[0].bstrVal); }},
    {u"VerifyUserPin", 5, kVerifyUserPinParams, false, true,
     [](CVarkelCtrl&, const VARIANT* a) { return VerifyUserPin(a[0].lVal, a[1].bstrVal); }},
    {u"UnLockUserPin", 6, kUnLockUserPinParams, false, true,
     [](CVarkelCtrl&, const VARIANT* a) { return UnLockUserPin(a[0].bstrVal, a[1].bstrVal); }},
    {u"GetUserName", 7, kHandleParams, false, true,
     [](CVarkelCtrl&, const VARIANT* a) { return card::GetUserName(a[0].lVal); }},
    {u"ChangeUserPin", 8, kChangeUserPinParams, false, true,
     [](CVarkelCtrl&, const VARIANT* a) {
       return ChangeUserPin(a[0].lVal, a[1].bstrVal, a[2].bstrVal);
     }},
    {u"ReadFileEx",
     10,
     {},
     true,
     true,
     [](CVarkelCtrl&, const VARIANT*) { return card::ReadFileEx(); }},
    {u"OrvSHA1", 9, kOrvSHA1Params, true, false,
     [](CVarkelCtrl&, const VARIANT* a) { return OrvSHA1(a[0].bstrVal, a[1].lVal); }},
    // Takes the card lock itself, after its wait.
    {u"OrvCrypt", 11, kOrvCryptParams, true, false,
     [](CVarkelCtrl&, const VARIANT* a) {
       return OrvCrypt(a[0].lVal, a[1].lVal, a[2].lVal, a[3].bstrVal, a[4].lVal);
     }},
    {u"GetLibVersion",
     12,
     {},
     true,
     false,
     [](CVarkelCtrl&, const VARIANT*) { return GetLibVersion(); }},
};

char16_t Fold(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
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

const MethodEntry* FindMethod(std::u16string_view name) {
  for (const MethodEntry& m : kMethods) {
    const std::u16string_view n = m.name;
    if (std::ranges::equal(n, name, {}, Fold, Fold)) return &m;
  }
  return nullptr;
}

}  // namespace varkel
