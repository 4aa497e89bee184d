// The control's twelve scripted methods: one table serves lookup by name and
// by dispatch identifier, the argument count check, the coercion and the type
// library.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/com.h"

namespace varkel {

class CVarkelCtrl;

struct MethodParam {
  const OLECHAR* name;
  VARTYPE vt;          // what the dispatch coerces the argument to
  VARTYPE declaredVt;  // what the type library declares
  bool declaredByRef;  // declared as a pointer to declaredVt
};

// args holds the coerced arguments in table order (args[0] is the first).
using MethodInvoker = OleString (*)(CVarkelCtrl& control, const VARIANT* args);

struct MethodEntry {
  const OLECHAR* name;
  DISPID dispid;
  std::span<const MethodParam> params;
  bool moduleStateSwitch;  // enters the module-state switch first
  bool cardWork;           // holds the module-wide card lock for the whole call
  MethodInvoker invoke;    // null while the method is not built
};

// In the type library's order.
std::span<const MethodEntry> MethodTable();
const MethodEntry* FindMethod(DISPID dispid);
// Case-insensitive, as automation names are.
const MethodEntry* FindMethod(OleStringView name);

}  // namespace varkel
