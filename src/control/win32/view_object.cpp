// IViewObject2: the container's drawing context gets the control's drawing.
#include "control/varkel_ctrl.h"
#include "platform/win32/gdi_canvas.h"

namespace varkel {

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc,
                                            LPCRECTL bounds, LPCRECTL,
                                            BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!dc || !bounds) return E_INVALIDARG;
  GdiCanvas canvas(dc);
  OnDraw(&canvas, {bounds->left, bounds->top, bounds->right, bounds->bottom});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                                   LOGPALETTE** colors) {
  if (!colors) return E_POINTER;
  *colors = nullptr;
  return S_FALSE;  // no palette of its own
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Freeze(DWORD, LONG, void*, DWORD* cookie) {
  if (cookie) *cookie = 0;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Unfreeze(DWORD) {
  return OLE_E_NOCONNECTION;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  viewAspects_ = aspects;
  viewFlags_ = flags;
  viewSink_ = ComPtr<IAdviseSink>::Share(sink);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  if (aspects) *aspects = viewAspects_;
  if (flags) *flags = viewFlags_;
  if (sink) *sink = ComPtr<IAdviseSink>(viewSink_).Detach();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, SIZEL* size) {
  return GetExtent(aspect, size);
}

}  // namespace varkel
