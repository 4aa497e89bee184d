// The embedding a real container drives: IOleObject beyond the client site,
// in-place activation without a window of the control's own (it is
// invisible at run time), and IOleControl.
#include "control/identifiers.h"
#include "control/prop_page.h"
#include "control/varkel_ctrl.h"

namespace varkel {

HRESULT STDMETHODCALLTYPE CVarkelCtrl::SetHostNames(LPCOLESTR, LPCOLESTR) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Close(DWORD) {
  InPlaceDeactivate();
  if (adviseHolder_) adviseHolder_->SendOnClose();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::SetMoniker(DWORD, IMoniker*) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::InitFromData(IDataObject*, BOOL, DWORD) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetClipboardData(DWORD, IDataObject** data) {
  if (data) *data = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG,
                                              HWND parent, LPCRECT) {
  switch (verb) {
    case OLEIVERB_PROPERTIES:
      return ShowPropertyPages(static_cast<IDispatch*>(this), parent);
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
      return ActivateInPlace(site ? site : clientSite_.Get());
    case OLEIVERB_HIDE:
      return InPlaceDeactivate();
    default:
      return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
  }
}

// The container learns the control is active in place; there is no window
// to show or move.
HRESULT CVarkelCtrl::ActivateInPlace(IOleClientSite* site) {
  if (inPlaceSite_) return S_OK;
  ComPtr<IOleInPlaceSite> inPlace =
      ComPtr<IOleClientSite>::Share(site).TryQuery<IOleInPlaceSite>(IID_IOleInPlaceSite);
  if (!inPlace) return site ? S_OK : E_UNEXPECTED;
  if (inPlace->CanInPlaceActivate() != S_OK) return E_FAIL;
  const HRESULT hr = inPlace->OnInPlaceActivate();
  if (FAILED(hr)) return hr;
  inPlaceSite_ = std::move(inPlace);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::EnumVerbs(IEnumOLEVERB** verbs) {
  return OleRegEnumVerbs(CLSID_Varkel, verbs);
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Update() {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::IsUpToDate() {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetUserClassID(CLSID* clsid) {
  return GetClassID(clsid);
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetUserType(DWORD form, LPOLESTR* name) {
  return OleRegGetUserType(CLSID_Varkel, form, name);
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::SetExtent(DWORD aspect, SIZEL* size) {
  if (!size) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  extent_ = *size;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetExtent(DWORD aspect, SIZEL* size) {
  if (!size) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *size = extent_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Advise(IAdviseSink* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!adviseHolder_) {
    const HRESULT hr = CreateOleAdviseHolder(adviseHolder_.Put());
    if (FAILED(hr)) return hr;
  }
  return adviseHolder_->Advise(sink, cookie);
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Unadvise(DWORD cookie) {
  return adviseHolder_ ? adviseHolder_->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::EnumAdvise(IEnumSTATDATA** advise) {
  if (!advise) return E_POINTER;
  *advise = nullptr;
  return adviseHolder_ ? adviseHolder_->EnumAdvise(advise) : S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::SetColorScheme(LOGPALETTE*) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = nullptr;
  return E_FAIL;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::ContextSensitiveHelp(BOOL) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::InPlaceDeactivate() {
  if (ComPtr<IOleInPlaceSite> site = std::move(inPlaceSite_)) site->OnInPlaceDeactivate();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::UIDeactivate() {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::SetObjectRects(LPCRECT position, LPCRECT) {
  return position ? S_OK : E_POINTER;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::ReactivateAndUndo() {
  return INPLACE_E_NOTUNDOABLE;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetControlInfo(CONTROLINFO* info) {
  if (!info) return E_POINTER;
  if (info->cb < sizeof(CONTROLINFO)) return E_INVALIDARG;
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::OnMnemonic(MSG*) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::OnAmbientPropertyChange(DISPID) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::FreezeEvents(BOOL) {
  return S_OK;
}

}  // namespace varkel
