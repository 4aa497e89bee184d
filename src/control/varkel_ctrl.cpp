#include "control/varkel_ctrl.h"

#include <cstring>
#include <new>

#include "card/card_lock.h"
#include "card/session_ledger.h"
#include "control/dispatch.h"
#include "control/identifiers.h"
#include "control/module.h"
#include "control/prop_page.h"
#include "control/type_library.h"
#include "device/monitor.h"

namespace varkel {

HRESULT CVarkelCtrl::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* control = new (std::nothrow) CVarkelCtrl();
  if (!control) return E_OUTOFMEMORY;
  const HRESULT hr = control->QueryInterface(riid, object);
  control->Release();
  return hr;
}

CVarkelCtrl::CVarkelCtrl() : link_(std::make_shared<WindowLink>()) {
  ++g_objectCount;
}

CVarkelCtrl::~CVarkelCtrl() {
  {
    // What the page opened goes with it.
    std::lock_guard lock(g_cardLock);
    card::EndSessionsOf(this);
  }
  link_->Detach();
  if (window_) DestroyWindow(window_);
  --g_objectCount;
}

// Its interfaces as ComObject answers them, and beside them the dispatch
// interface of its type library, the safety tear-off and the type library.
HRESULT STDMETHODCALLTYPE CVarkelCtrl::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == DIID__DVarkel) return Hand(static_cast<IDispatch*>(this), object);
  if (riid == IID_IObjectSafety) return Hand(static_cast<IObjectSafety*>(&m_xObjectSafety), object);
  if (riid == IID_IVarkelTypeLibrary) {
    return CreateTypeLibraryTearOff(static_cast<IDispatch*>(this), object);
  }
  return ComObject::QueryInterface(riid, object);
}

bool CVarkelCtrl::Exposes(REFIID riid) {
  void* p = nullptr;
  if (FAILED(QueryInterface(riid, &p))) return false;
  Release();
  return true;
}

// Type information is printed by the tools from the method table; it is not
// handed out as an object on this platform.
HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                                     DISPID* dispids) {
  // IDispatch reserves this argument: callers must pass IID_NULL.
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  return LookUpNames(names, count, dispids);
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Invoke(DISPID dispid, REFIID riid, LCID, WORD flags,
                                              DISPPARAMS* params, VARIANT* result,
                                              EXCEPINFO* excepInfo, UINT* argErr) {
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  return InvokeMethod(*this, dispid, flags, params, result, excepInfo, argErr);
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::SetClientSite(IOleClientSite* site) {
  // The site is stored first because OnSetClientSite reads clientSite_ to decide whether a window
  // is needed.
  clientSite_ = ComPtr<IOleClientSite>::Share(site);
  OnSetClientSite();
  return S_OK;
}

// Detaching a copy of the smart pointer gives the caller a reference of its own while the control
// keeps its one. With no site set, the result is null and still S_OK.
HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = ComPtr<IOleClientSite>(clientSite_).Detach();
  return S_OK;
}

// Replaces the window at each site change: the old one is unlinked and destroyed, and a new one is
// made only if there is a site, so the control holds at most one.
void CVarkelCtrl::OnSetClientSite() {
  try {
    if (window_) {
      link_->SetWindow(nullptr);
      // The exchange clears window_ before DestroyWindow runs, so a throw from there or from
      // creating the next window leaves no stale handle for the destructor to destroy again.
      DestroyWindow(std::exchange(window_, nullptr));
    }
    if (clientSite_) {
      window_ = CreateMessageWindow(this, &DiscardDevChange);
      link_->SetWindow(window_);
    }
  } catch (...) {
    // The framework drops what window re-creation throws.
  }
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetMiscStatus(DWORD, DWORD* status) {
  if (!status) return E_POINTER;
  *status = kControlMiscStatus;
  return S_OK;
}

// Returns one identifier in task memory, which the caller frees, as ShowPropertyPages does. If the
// allocation fails, the count is 0 beside the null pointer, so the structure stays consistent.
HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->pElems[0] = CLSID_VarkelPropPage;
  pages->cElems = 1;
  return S_OK;
}

void CVarkelCtrl::OnDraw(Canvas* canvas, const RECT& bounds) {
  if (!canvas) return;
  // The fill must come first; drawn second, it would cover the ellipse.
  canvas->FillRect(bounds, WHITE_BRUSH);
  canvas->Ellipse(bounds);
}

LRESULT CVarkelCtrl::HandleMessage(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_DEVCHANGE) {
    // The record travels as a pointer in wParam, so whoever sends WM_DEVCHANGE must put a
    // DevEventRecord there. Other messages return 0.
    return OnDevChange(ClientSite(), reinterpret_cast<DevEventRecord*>(wParam));
  }
  return 0;
}

// The nested object has no count or identity of its own. These three methods go to the control, so
// a reference held through IObjectSafety keeps the whole control alive.
HRESULT STDMETHODCALLTYPE CVarkelCtrl::XObjectSafety::QueryInterface(REFIID riid, void** object) {
  return outer_.QueryInterface(riid, object);
}
ULONG STDMETHODCALLTYPE CVarkelCtrl::XObjectSafety::AddRef() {
  return outer_.AddRef();
}
ULONG STDMETHODCALLTYPE CVarkelCtrl::XObjectSafety::Release() {
  return outer_.Release();
}

}  // namespace varkel
