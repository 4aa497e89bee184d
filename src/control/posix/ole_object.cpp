// What our own containers use of the embedding: the Properties verb only;
// no type information objects.
#include "control/prop_page.h"
#include "control/varkel_ctrl.h"

namespace varkel {

// Type information is printed by the tools from the method table; it is not
// handed out as an object on this platform.
HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::DoVerb(LONG verb) {
  if (verb == OLEIVERB_PROPERTIES) return ShowPropertyPages(static_cast<IDispatch*>(this));
  return E_NOTIMPL;
}

}  // namespace varkel
