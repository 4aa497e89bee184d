#include "control/dispatch.h"

#include <array>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "card/card_lock.h"
#include "control/module.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"

namespace varkel {

namespace {

// More than any method takes.
constexpr size_t kMaxParams = 8;

void Fail(EXCEPINFO* excepInfo, SCODE scode, OleStringView description) {
  // A caller may pass no EXCEPINFO; it then gets just the DISP_E_EXCEPTION code.
  if (!excepInfo) return;
  *excepInfo = {};
  excepInfo->bstrSource = SysAllocString(OLESTR("Varkel"));
  excepInfo->bstrDescription =
      SysAllocStringLen(description.data(), static_cast<UINT>(description.size()));
  excepInfo->scode = scode;
}

// Runs the method inside the switches its entry asks for; exceptions become
// a failed call with exception information.
HRESULT Call(const MethodEntry& method, CVarkelCtrl& control, const VARIANT* args, VARIANT* result,
             EXCEPINFO* excepInfo) {
  try {
    // Declared before the lock, so on leaving the block the card lock is released first and the
    // module state is restored after it. Both are gone before a handler below runs.
    std::optional<ModuleStateScope> state;
    if (method.moduleStateSwitch) state.emplace();
    std::unique_lock<std::mutex> cardLock(g_cardLock, std::defer_lock);
    if (method.cardWork) cardLock.lock();
    OleString text = method.invoke(control, args);
    // The method has already run: a caller that wants no result still gets its effect.
    if (!result) return S_OK;
    // Allocated before the result is cleared, so running out of memory leaves the caller's VARIANT
    // untouched.
    BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!s) throw std::bad_alloc();
    VariantClear(result);
    result->vt = VT_BSTR;
    result->bstrVal = s;
    return S_OK;
  } catch (const std::bad_alloc&) {
    Fail(excepInfo, E_OUTOFMEMORY, OLESTR("Out of memory."));
  } catch (const std::exception& e) {
    Fail(excepInfo, E_FAIL, FromAnsi(e.what(), CP_UTF8));
  }
  return DISP_E_EXCEPTION;
}

}  // namespace

HRESULT LookUpNames(LPOLESTR* names, UINT count, DISPID* dispids) {
  if (!names || !dispids) return E_POINTER;
  if (count == 0) return S_OK;
  // Only member names are known; argument names are not.
  for (UINT i = 1; i < count; ++i) dispids[i] = DISPID_UNKNOWN;
  const MethodEntry* m = names[0] ? FindMethod(OleStringView(names[0])) : nullptr;
  dispids[0] = m ? m->dispid : DISPID_UNKNOWN;
  // A known method asked for together with argument names still fails, though its own DISPID is
  // filled in.
  return m && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT InvokeMethod(CVarkelCtrl& control, DISPID dispid, WORD flags, const DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  const MethodEntry* method = FindMethod(dispid);
  if (!method || !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) || !method->invoke) {
    return DISP_E_MEMBERNOTFOUND;
  }
  if (!params) return E_INVALIDARG;
  if (params->cNamedArgs) return DISP_E_NONAMEDARGS;
  if (params->cArgs != method->params.size()) return DISP_E_BADPARAMCOUNT;

  // Arguments arrive last first; the method gets them in table order.
  const UINT n = params->cArgs;
  std::array<Variant, kMaxParams> coerced;
  std::array<VARIANT, kMaxParams> args;
  for (UINT i = 0; i < n; ++i) {
    VARIANT& given = params->rgvarg[n - 1 - i];  // Win32 coerces from a non-const source
    const VARTYPE vt = method->params[i].vt;
    if (given.vt == vt) {
      args[i] = given;  // borrowed: no copy of a large text
      continue;
    }
    if (HRESULT hr = VariantChangeType(&coerced[i], &given, 0, vt); FAILED(hr)) {
      if (argErr) *argErr = n - 1 - i;
      return hr;
    }
    args[i] = coerced[i];
  }
  return Call(*method, control, args.data(), result, excepInfo);
}

}  // namespace varkel
