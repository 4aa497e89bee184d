// Automation over the method table: name lookup, the argument count check,
// coercion to the table's types, the call and the result string.
#pragma once

#include "control/method_table.h"
#include "platform/com.h"

namespace varkel {

HRESULT LookUpNames(LPOLESTR* names, UINT count, DISPID* dispids);
HRESULT InvokeMethod(CVarkelCtrl& control, DISPID dispid, WORD flags, const DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

}  // namespace varkel
