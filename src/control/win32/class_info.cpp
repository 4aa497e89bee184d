// Class information from the module's type library resource, and the
// connection point a container finds for the control's (empty) event
// interface.
#include <algorithm>
#include <new>

#include "control/identifiers.h"
#include "control/varkel_ctrl.h"
#include "platform/codepage.h"
#include "platform/com_object.h"
#include "platform/library.h"

namespace varkel {

namespace {

HRESULT LoadTypeInfo(REFGUID guid, ITypeInfo** info) {
  *info = nullptr;
  const std::string module = ModulePathOf(reinterpret_cast<const void*>(&LoadTypeInfo));
  ComPtr<ITypeLib> library;
  HRESULT hr = LoadTypeLibEx(FromAnsi(module, CP_UTF8).c_str(), REGKIND_NONE, library.Put());
  if (FAILED(hr)) return hr;
  return library->GetTypeInfoOfGuid(guid, info);
}

// The one connection point, enumerated.
class PointEnumerator final : public ComObject<IEnumConnectionPoints> {
 public:
  PointEnumerator(IConnectionPoint* point, ULONG at)
      : point_(ComPtr<IConnectionPoint>::Share(point)), at_(at) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** points, ULONG* fetched) override {
    if (!points || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    if (count > 0 && at_ == 0) {
      points[n++] = ComPtr<IConnectionPoint>(point_).Detach();
      at_ = 1;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const bool enough = count <= 1 - at_;
    at_ = std::min<ULONG>(1, at_ + count);
    return enough ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** copy) override {
    if (!copy) return E_POINTER;
    *copy = new (std::nothrow) PointEnumerator(point_.Get(), at_);
    return *copy ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ComPtr<IConnectionPoint> point_;
  ULONG at_;
};

}  // namespace

// The dispatch interface's, in every locale: the library has one.
HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  return LoadTypeInfo(DIID__DVarkel, info);
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetClassInfo(ITypeInfo** info) {
  if (!info) return E_POINTER;
  return LoadTypeInfo(CLSID_Varkel, info);
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetGUID(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
    *guid = GUID_NULL;
    return E_INVALIDARG;
  }
  *guid = DIID__DVarkelEvents;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (!points) return E_POINTER;
  *points = new (std::nothrow) PointEnumerator(&m_xEventPoint, 0);
  return *points ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (riid != DIID__DVarkelEvents) return CONNECT_E_NOCONNECTION;
  *point = &m_xEventPoint;
  AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::XEventPoint::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE CVarkelCtrl::XEventPoint::AddRef() {
  return outer_.AddRef();
}
ULONG STDMETHODCALLTYPE CVarkelCtrl::XEventPoint::Release() {
  return outer_.Release();
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::XEventPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = DIID__DVarkelEvents;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
CVarkelCtrl::XEventPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  return outer_.QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container));
}

// A sink must speak the event interface, or IDispatch, which carries it.
HRESULT STDMETHODCALLTYPE CVarkelCtrl::XEventPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  ComPtr<IUnknown> events = ComPtr<IUnknown>::Share(sink).TryQuery<IUnknown>(DIID__DVarkelEvents);
  if (!events) events = ComPtr<IUnknown>::Share(sink).TryQuery<IUnknown>(IID_IDispatch);
  if (!events) return CONNECT_E_CANNOTCONNECT;
  sinks_.emplace_back(nextCookie_, std::move(events));
  *cookie = nextCookie_++;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::XEventPoint::Unadvise(DWORD cookie) {
  const auto found = std::ranges::find(sinks_, cookie, &std::pair<DWORD, ComPtr<IUnknown>>::first);
  if (found == sinks_.end()) return CONNECT_E_NOCONNECTION;
  sinks_.erase(found);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
CVarkelCtrl::XEventPoint::EnumConnections(IEnumConnections** connections) {
  if (connections) *connections = nullptr;
  return E_NOTIMPL;
}

}  // namespace varkel
